#include "sysop/web/console_bridge_connect.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <boost/asio/post.hpp>

#include "sysop/live_doors.h"

namespace asio = boost::asio;
using boost::system::error_code;

void close_door_socket(const DoorSocketPtr &sock) {
    error_code ignored;
    if (sock) sock->close(ignored);
}

void connect_door(asio::io_context &io, const std::string &path, uid_t owner, DoorConnected done) {
    sockaddr_un addr;
    std::string error;
    int fd = -1;
    if (console_socket_address(path, addr, error)) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) error = std::string("console socket: ") + std::strerror(errno);
    }
    if (fd < 0) {
        asio::post(io, [done, error] { done(nullptr, error, false); });
        return;
    }
    auto sock = std::make_shared<DoorSocket>(io);
    error_code ec;
    sock->assign(asio::local::stream_protocol(), fd, ec);
    if (ec) {
        close(fd);
        asio::post(io, [done] { done(nullptr, "console socket: cannot use it", false); });
        return;
    }
    sock->async_connect(asio::local::stream_protocol::endpoint(path),
                        [sock, path, owner, done](const error_code &ec) {
                            if (ec) {
                                bool stale = true;
                                std::string why = connect_failure(path, ec.value(), &stale);
                                done(nullptr, why, stale);
                                return;
                            }
                            std::string refusal = peer_refusal(sock->native_handle(), path, owner);
                            if (!refusal.empty()) {
                                close_door_socket(sock);
                                done(nullptr, refusal, false);
                                return;
                            }
                            done(sock, "", false);
                        });
}
