// The WebSockets of the TLS connections.
#include "sysop/web/ws_conn.h"

namespace web_connections {

void start_ws(TlsStream &&stream, std::shared_ptr<ServerShared> shared, Ticket ticket, std::string session,
              WebRequest req, const RequestPlace &place)
{
    auto ws = std::make_shared<WsConn<TlsStream>>(std::move(stream), std::move(shared), std::move(ticket),
                                                  std::move(session));
    ws->start(std::move(req), place);
}

}  // namespace web_connections
