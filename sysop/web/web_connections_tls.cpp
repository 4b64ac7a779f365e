// The TLS connections.
#include "sysop/web/http_conn.h"

namespace web_connections {

void start_tls(tcp::socket socket, ssl::context &tls, std::shared_ptr<ServerShared> shared, asio::ip::address peer)
{
    Ticket ticket(shared, peer.to_string());
    // The connection owns its ticket from here on, so the peer's count falls again when the
    // connection is destroyed, however it ends.
    auto c = std::make_shared<HttpConn<TlsStream>>(TlsStream(beast::tcp_stream(std::move(socket)), tls),
                                                   std::move(shared), std::move(ticket), peer);
    c->start();
}

}  // namespace web_connections
