// The WebSockets of the plain connections.
#include "sysop/web/ws_conn.h"

template void web_connections::start_ws(PlainStream &&, std::shared_ptr<ServerShared>, web_connections::Ticket,
                                        std::string, WebRequest, const RequestPlace &);
