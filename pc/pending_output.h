// Writes a console's pending output without blocking.
#pragma once
#include <string>

// Sends as much of `out` as `fd` takes now (send with MSG_NOSIGNAL on a
// socket, write on a non-blocking terminal) and erases what went. False when
// the descriptor failed (a hung-up terminal, a client gone).
bool write_pending(int fd, bool socket, std::string &out);
