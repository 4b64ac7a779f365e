// The opening handshake of the plain connections' WebSockets.
#include "sysop/web/ws_conn.h"

namespace web_connections {

void accept_ws(websocket::stream<PlainStream> &ws, const WebRequest &req, std::function<void(beast::error_code)> done)
{
    ws.async_accept(req, std::move(done));
}

}  // namespace web_connections
