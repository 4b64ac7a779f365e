// Who serves a TCP port on this machine, as the kernel's tables tell. The
// login link carries the token, so it is printed only for a listener of
// this user's own: another local user may have taken the port first and
// would read the token from the page it serves.
#pragma once
#include <sys/types.h>

#include <boost/asio/ip/address.hpp>
#include <string>
#include <vector>

// The owners of the listening sockets that take connections to `address`
// port `port` (bound to it, or to the wildcard of its family or of IPv6),
// from the text of the kernel's tables (/proc/net/tcp and /proc/net/tcp6).
std::vector<uid_t> tcp_listener_owners(const boost::asio::ip::address &address, unsigned short port,
                                       const std::vector<std::string> &tables);
// The same from this machine's tables.
std::vector<uid_t> tcp_listener_owners(const boost::asio::ip::address &address, unsigned short port);
