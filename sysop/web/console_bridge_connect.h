// The console bridge's connection to a door's socket, made without waiting
// and trusted as connect_trusted() trusts one (sysop/live_doors.h): the
// peer's credentials are looked at the moment the connection stands, and a
// socket served by anyone but `owner` is closed before a byte passes.
#pragma once
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>

using DoorSocket = boost::asio::local::stream_protocol::socket;
using DoorSocketPtr = std::shared_ptr<DoorSocket>;

// `done` gets the socket, or null and why not; `stale` as connect_trusted()
// tells it (nobody listens there).
using DoorConnected = std::function<void(DoorSocketPtr, const std::string &error, bool stale)>;
void connect_door(boost::asio::io_context &io, const std::string &path, uid_t owner, DoorConnected done);

// Closes it, if there is one, whatever state it is in.
void close_door_socket(const DoorSocketPtr &sock);
