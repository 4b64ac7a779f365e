// The WebSockets of the plain connections.
#include "sysop/web/ws_conn.h"

namespace web_connections {

void start_ws(PlainStream &&stream, std::shared_ptr<ServerShared> shared, Ticket ticket, std::string session,
              WebRequest req, const RequestPlace &place)
{
    auto ws = std::make_shared<WsConn<PlainStream>>(std::move(stream), std::move(shared), std::move(ticket),
                                                    std::move(session));
    ws->start(std::move(req), place);
}

}  // namespace web_connections
