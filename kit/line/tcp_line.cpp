/*
 * Obtains one connected TCP socket, either by calling a host or by listening for a single caller,
 * and builds a TcpLine on it with own_fds set. Both ways resolve the address with getaddrinfo,
 * wait in wait_fd, and on failure return null with `error` filled in. The socket is handed over in
 * blocking mode, with close-on-exec set from its creation.
 */
#include "kit/line/tcp_line.h"

#include "pc/ending_signals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kConnectTimeoutMs = 10000;

// For EAI_SYSTEM the cause is in errno, so call this before anything else can overwrite it.
std::string gai_text(int rc) { return rc == EAI_SYSTEM ? strerror(errno) : gai_strerror(rc); }

// Waits for `fd` with the signals that stop the door let through, so the
// sysop can still end a door that waits (the kit keeps them blocked
// elsewhere); other signals do not cut the wait short. That mask is why this
// is not the waiter's wait, which lets every signal in.
int wait_fd(int fd, short events, int timeout_ms) {
    struct pollfd p = {fd, events, 0};
    sigset_t mask;
    sigfillset(&mask);
    remove_ending_signals(mask);
    struct timespec ts, *tsp = nullptr;
    // A negative timeout leaves tsp null, which waits without limit; 1500 ms becomes 1 s and
    // 500000000 ns.
    if (timeout_ms >= 0) {
        ts.tv_sec = timeout_ms / 1000;
        ts.tv_nsec = long(timeout_ms % 1000) * 1000000;
        tsp = &ts;
    }
    // ppoll swaps the mask in atomically, so an ending signal already pending interrupts the wait
    // instead of being missed.
    return ppoll(&p, 1, tsp, &mask);
}

int connect_one(const struct addrinfo *ai, std::string &why) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) {
        why = strerror(errno);
        return -1;
    }
    // The socket is non-blocking here so that an unfinished connect returns EINPROGRESS and the
    // time limit can apply.
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            why = strerror(errno);
            close(fd);
            return -1;
        }
        int rc = wait_fd(fd, POLLOUT, kConnectTimeoutMs);
        int err = 0;
        socklen_t len = sizeof err;
        // Writable only means the attempt has ended; SO_ERROR tells how, with 0 for connected. A
        // timeout or a failed wait supplies its own error code.
        if (rc <= 0) err = rc == 0 ? ETIMEDOUT : errno;
        else getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
            why = strerror(err);
            close(fd);
            return -1;
        }
    }
    // The line layer uses MSG_DONTWAIT per call; the socket itself blocks.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

std::unique_ptr<TcpLine> TcpLine::connect(const std::string &host, const std::string &port,
                                          FdLineOptions options, std::string &error) {
    struct addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *res = nullptr;
    int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
    if (rc != 0) {
        error = "Cannot find " + host + ":" + port + ": " + gai_text(rc);
        return nullptr;
    }
    std::string why = "no address";
    int fd = -1;
    // Addresses are tried in the resolver's order, each with its own limit: three that never
    // answer take 30 seconds. `why` keeps the last failure.
    for (auto *ai = res; ai && fd < 0; ai = ai->ai_next) fd = connect_one(ai, why);
    freeaddrinfo(res);
    if (fd < 0) {
        error = "Cannot connect to " + host + ":" + port + ": " + why;
        return nullptr;
    }
    options.own_fds = true;
    return std::unique_ptr<TcpLine>(new TcpLine(fd, options));
}

std::unique_ptr<TcpLine> TcpLine::accept_one(const std::string &address, const std::string &port,
                                             FdLineOptions options,
                                             const std::function<void(int port)> &listening,
                                             std::string &error) {
    std::string addr = address.empty() ? "127.0.0.1" : address;
    struct addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Only numeric addresses and ports are accepted, so no name lookup happens and "localhost" is
    // an error.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    struct addrinfo *res = nullptr;
    int rc = getaddrinfo(addr.c_str(), port.c_str(), &hints, &res);
    if (rc != 0) {
        error = "Cannot listen on " + addr + ":" + port + ": " + gai_text(rc);
        return nullptr;
    }
    int lfd = socket(res->ai_family, res->ai_socktype | SOCK_CLOEXEC, res->ai_protocol);
    int one = 1;
    if (lfd >= 0) setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (lfd < 0 || bind(lfd, res->ai_addr, res->ai_addrlen) != 0 || listen(lfd, 1) != 0) {
        // The message is built before close and freeaddrinfo, which could change errno.
        error = "Cannot listen on " + addr + ":" + port + ": " + strerror(errno);
        if (lfd >= 0) close(lfd);
        freeaddrinfo(res);
        return nullptr;
    }
    freeaddrinfo(res);

    struct sockaddr_storage bound = {};
    socklen_t blen = sizeof bound;
    // Asks the kernel for the real port: with port "0" it picks a free one, and `listening` is
    // told that number.
    getsockname(lfd, reinterpret_cast<struct sockaddr *>(&bound), &blen);
    int bound_port = bound.ss_family == AF_INET6
                         ? ntohs(reinterpret_cast<struct sockaddr_in6 *>(&bound)->sin6_port)
                         : ntohs(reinterpret_cast<struct sockaddr_in *>(&bound)->sin_port);
    // The socket already listens, so a caller who connects while this runs waits in the backlog.
    if (listening) listening(bound_port);

    int fd = -1;
    for (;;) {
        int w = wait_fd(lfd, POLLIN, -1);
        // With no time limit, EINTR means that a signal left open by the mask arrived, so the wait
        // ends.
        if (w < 0 && errno == EINTR) {
            error = "Stopped waiting for a caller.";
            break;
        }
        if (w < 0) {
            error = std::string("Cannot wait for a caller: ") + strerror(errno);
            break;
        }
        fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) break;
        // A caller who gave up before being accepted is no failure: the loop waits for the next.
        if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) {
            error = std::string("Cannot accept a caller: ") + strerror(errno);
            break;
        }
    }
    close(lfd);   // one caller only
    if (fd < 0) return nullptr;
    options.own_fds = true;
    if (options.telnet) options.announce = true;
    return std::unique_ptr<TcpLine>(new TcpLine(fd, options));
}
