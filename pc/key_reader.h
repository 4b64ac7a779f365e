// Reads what a console's descriptor holds into its key decoder.
#pragma once
#include <cstdint>

#include "term/keys.h"

// Reads without blocking (recv with MSG_DONTWAIT on a socket, read on a
// non-blocking terminal), at most as much as the decoder can still queue:
// what it cannot take stays unread in the kernel until the keys taken so far
// are used, so a long paste loses nothing. False when the descriptor is at
// its end or failed (a hung-up terminal, a client gone).
bool read_keys(int fd, bool socket, KeyDecoder &keys, int64_t now_ms);
