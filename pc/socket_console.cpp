#include "pc/socket_console.h"

#include "pc/key_reader.h"
#include "pc/pending_output.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <utility>

namespace {

// The socket's name for a signal handler.
char g_path[sizeof(sockaddr_un::sun_path)];
volatile sig_atomic_t g_have_path = 0;

constexpr size_t kMaxPending = 1 << 20;  // bells behind a frame; a dead client gets no more

int64_t monotonic_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool make_address(const std::string &path, sockaddr_un &addr) {
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A socket file left at `path`: free to take when nobody listens on it.
bool clear_stale(const std::string &path, const sockaddr_un &addr, std::string &error) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return true;  // nothing there
    if (!S_ISSOCK(st.st_mode)) {
        error = "console socket " + path + ": a file of that name exists and is not a socket";
        return false;
    }
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        error = std::string("console socket: ") + std::strerror(errno);
        return false;
    }
    int rc = connect(probe, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
    int err = errno;
    close(probe);
    if (rc == 0) {
        error = "console socket " + path + " is in use by another program";
        return false;
    }
    if (err != ECONNREFUSED) {
        error = "console socket " + path + ": " + std::strerror(err);
        return false;
    }
    unlink(path.c_str());
    return true;
}

}  // namespace

void socket_console_emergency_cleanup() {
    if (!g_have_path) return;
    g_have_path = 0;
    unlink(g_path);
}

std::unique_ptr<SocketConsole> SocketConsole::open(const std::string &path, std::string &error,
                                                   ColourMode mode) {
    sockaddr_un addr;
    if (!make_address(path, addr)) {
        error = "console socket: the path must be 1 to " +
                std::to_string(sizeof addr.sun_path - 1) + " characters long";
        return nullptr;
    }
    if (!clear_stale(path, addr, error)) return nullptr;

    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("console socket: ") + std::strerror(errno);
        return nullptr;
    }
    // Owner-only from the moment the name exists (no chmod afterwards: the
    // name could be swapped for a link in between).
    mode_t old = umask(0177);
    int rc = bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
    int err = errno;
    umask(old);
    if (rc != 0) {
        close(fd);
        error = "console socket " + path + ": " + std::strerror(err);
        return nullptr;
    }
    int ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (listen(fd, 4) != 0 || ep < 0 || epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev) != 0) {
        err = errno;
        close(fd);
        if (ep >= 0) close(ep);
        unlink(path.c_str());
        error = "console socket " + path + ": " + std::strerror(err);
        return nullptr;
    }
    // Removed at exit by its absolute name: the door may have changed its
    // directory by then.
    std::string where = path;
    char cwd[PATH_MAX];
    if (path[0] != '/' && ::getcwd(cwd, sizeof cwd)) where = std::string(cwd) + "/" + path;
    if (where.size() >= sizeof g_path) where = path;
    std::memcpy(g_path, where.c_str(), where.size() + 1);
    g_have_path = 1;
    return std::unique_ptr<SocketConsole>(new SocketConsole(fd, ep, where, mode));
}

SocketConsole::SocketConsole(int listen_fd, int ep, std::string path, ColourMode mode)
    : listen_(listen_fd), ep_(ep), path_(std::move(path)), renderer_(mode) {}

SocketConsole::~SocketConsole() {
    restore();
    if (ep_ >= 0) close(ep_);
}

void SocketConsole::restore() {
    detach();
    if (listen_ >= 0) {
        close(listen_);
        listen_ = -1;
        unlink(path_.c_str());
        g_have_path = 0;
    }
}

short SocketConsole::poll_events() const { return POLLIN; }

void SocketConsole::on_ready(short) {
    events();
    keys_.expire(monotonic_ms());
}

int SocketConsole::timeout_ms() const { return keys_.timeout_ms(monotonic_ms()); }

void SocketConsole::events() {
    epoll_event evs[4];
    int n = epoll_wait(ep_, evs, 4, 0);
    for (int i = 0; i < n; ++i) {
        if (evs[i].data.fd == listen_) {
            accept_clients();
        } else if (evs[i].data.fd == client_) {
            if (evs[i].events & EPOLLOUT) flush();
            if (client_ >= 0 && (evs[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)))
                read_client();
        }
    }
}

void SocketConsole::accept_clients() {
    for (;;) {
        int c = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (client_ >= 0) {
            ssize_t ignored = send(c, kRefusal, std::strlen(kRefusal), MSG_NOSIGNAL | MSG_DONTWAIT);
            (void)ignored;
            close(c);
            continue;
        }
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.fd = c;
        if (epoll_ctl(ep_, EPOLL_CTL_ADD, c, &ev) != 0) {
            close(c);
            continue;
        }
        client_ = c;
        want_out_ = false;
        out_.clear();
        renderer_.invalidate();  // the next show() draws everything
    }
}

void SocketConsole::read_client() {
    if (client_ >= 0 && !read_keys(client_, true, keys_, monotonic_ms())) detach();
}

void SocketConsole::detach() {
    if (client_ < 0) return;
    epoll_ctl(ep_, EPOLL_CTL_DEL, client_, nullptr);
    close(client_);
    client_ = -1;
    want_out_ = false;
    out_.clear();
    keys_.expire(INT64_MAX);  // a lone Escape typed last still counts
    renderer_.invalidate();
}

void SocketConsole::want_output(bool on) {
    if (client_ < 0 || on == want_out_) return;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    if (on) ev.events |= EPOLLOUT;
    ev.data.fd = client_;
    epoll_ctl(ep_, EPOLL_CTL_MOD, client_, &ev);
    want_out_ = on;
}

void SocketConsole::flush() {
    if (client_ >= 0 && !write_pending(client_, true, out_)) {
        detach();
        return;
    }
    want_output(!out_.empty());
}

void SocketConsole::queue(const std::string &bytes) {
    out_ += bytes;
    flush();
}

bool SocketConsole::key_waiting() {
    if (key_ready()) return true;
    events();
    return key_ready();
}

bool SocketConsole::key_ready() {
    keys_.expire(monotonic_ms());
    return keys_.has_key();
}

uint16_t SocketConsole::read_key() { return key_ready() || key_waiting() ? keys_.take_key() : 0; }

void SocketConsole::show(const Screen &screen) {
    if (client_ < 0) return;
    flush();
    if (client_ < 0 || !out_.empty()) return;  // behind: the next frame takes these changes too
    std::string bytes = renderer_.update(screen);
    if (!bytes.empty()) queue(bytes);
}

void SocketConsole::bell() {
    if (client_ >= 0 && out_.size() < kMaxPending) queue("\a");
}
