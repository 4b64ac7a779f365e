// The plain HTTP connections.
#include "sysop/web/http_conn.h"

namespace web_connections {

void start_plain(tcp::socket socket, std::shared_ptr<ServerShared> shared, asio::ip::address peer)
{
    // The ticket takes its own copy of the pointer, so it must be made before the next statement
    // moves shared away.
    Ticket ticket(shared, peer.to_string());
    auto c = std::make_shared<HttpConn<PlainStream>>(PlainStream(std::move(socket)), std::move(shared),
                                                     std::move(ticket), peer);
    c->start();
}

}  // namespace web_connections
