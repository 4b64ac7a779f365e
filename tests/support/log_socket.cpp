/*
 * Listens on a Unix socket in place of a system logger and collects what arrives as lines.
 * read_ready() does all the receiving, for datagrams and streams alike, and the other methods call
 * it or look through lines_. If the socket could not be set up, fd_ stays -1 and no lines arrive.
 */
#include "tests/support/log_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

LogSocket::LogSocket(std::string path, bool stream) : stream_(stream), path_(std::move(path)) {
    sockaddr_un addr{};
    // The path needs room for its closing NUL, so one that exactly fills sun_path is refused too.
    if (path_.size() >= sizeof addr.sun_path) return;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    ::unlink(path_.c_str());
    fd_ = ::socket(AF_UNIX, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return;
    if (::bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        (stream && ::listen(fd_, 8) != 0)) {
        ::close(fd_);
        fd_ = -1;
    }
}

LogSocket::~LogSocket() {
    for (int c : clients_) ::close(c);
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
}

void LogSocket::read_ready(int ms) {
    if (fd_ < 0) return;
    std::vector<pollfd> p{{fd_, POLLIN, 0}};
    for (int c : clients_) p.push_back({c, POLLIN, 0});
    if (::poll(p.data(), p.size(), ms) <= 0) return;
    char buf[4096];
    // One datagram is one line, cut at the buffer's size.
    if (!stream_) {
        ssize_t n;
        while ((n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT)) > 0) lines_.emplace_back(buf, static_cast<size_t>(n));
        return;
    }
    int c;
    while ((c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0) clients_.push_back(c);
    // Runs after the accept loop, so data already sent by a new client is read in the same call.
    for (int client : clients_) {
        ssize_t n;
        while ((n = ::recv(client, buf, sizeof buf, MSG_DONTWAIT)) > 0) partial_.append(buf, static_cast<size_t>(n));
    }
    // A stream logger ends each line with a NUL.
    size_t end;
    // Bytes after the last NUL wait in partial_ for the next call: "ab", NUL, "cd" yields "ab" and
    // keeps "cd".
    while ((end = partial_.find('\0')) != std::string::npos) {
        lines_.push_back(partial_.substr(0, end));
        partial_.erase(0, end + 1);
    }
}

// Returns all the lines since construction, not just new ones; the reference sees later additions.
const std::vector<std::string> &LogSocket::lines(int ms) {
    read_ready(ms);
    read_ready(0);
    return lines_;
}

bool LogSocket::wait_for(const std::string &text, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Checked before the deadline, so a line already held matches even with ms at 0, and the
        // last read is still searched.
        for (const std::string &l : lines_)
            if (l.find(text) != std::string::npos) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        read_ready(static_cast<int>(std::min<long>(left.count(), 50)));
    }
}

std::string LogSocket::dump() const {
    std::string out;
    for (const std::string &l : lines_) out += l + "\n";
    return out;
}
