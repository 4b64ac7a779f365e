#include "kit/line/fd_line.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/clock.h"

namespace {

bool is_socket(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Both descriptors lead to the same place (one socket or one terminal), so
// polling one of them tells about both.
bool same_file(int a, int b) {
    if (a == b) return true;
    struct stat sa, sb;
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
    if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Sockets get MSG_DONTWAIT per call so the descriptor the BBS shares with us
// keeps its own flags; other descriptors are switched to O_NONBLOCK (and back).
int make_nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return flags;
}

// --- crash-time restore: fixed slots, no allocation ---
struct EmergencySlot {
    volatile sig_atomic_t used;
    int fd;
    int flags;
    bool has_tio;
    struct termios tio;
};
EmergencySlot g_slots[4];

}  // namespace

void line_emergency_save(int fd, const struct termios *tio, int fd_flags) {
    EmergencySlot *slot = nullptr;
    for (auto &s : g_slots)
        if (s.used && s.fd == fd) slot = &s;
    if (!slot) {
        for (auto &s : g_slots)
            if (!s.used) {
                slot = &s;
                break;
            }
        if (!slot) return;
        slot->fd = fd;
        slot->flags = -1;
        slot->has_tio = false;
    }
    slot->used = 0;   // a handler running now skips the slot being changed
    if (fd_flags >= 0) slot->flags = fd_flags;
    if (tio) {
        slot->tio = *tio;
        slot->has_tio = true;
    }
    slot->used = 1;
}

void line_emergency_forget(int fd) {
    for (auto &s : g_slots)
        if (s.used && s.fd == fd) {
            s.used = 0;
            s.has_tio = false;
            s.flags = -1;
        }
}

void line_emergency_restore_all() {
    for (auto &s : g_slots) {
        if (!s.used) continue;
        if (s.has_tio) tcsetattr(s.fd, TCSANOW, &s.tio);
        if (s.flags >= 0) fcntl(s.fd, F_SETFL, s.flags);
    }
}

FdLine::FdLine(int in_fd, int out_fd, FdLineOptions options)
    : in_fd_(in_fd), out_fd_(out_fd), options_(options) {
    in_sock_ = is_socket(in_fd_);
    out_sock_ = is_socket(out_fd_);
    struct stat out_st;
    out_fifo_ = fstat(out_fd_, &out_st) == 0 && S_ISFIFO(out_st.st_mode);
    if (!in_sock_) {
        saved_in_flags_ = make_nonblocking(in_fd_);
        line_emergency_save(in_fd_, nullptr, saved_in_flags_);
    }
    if (!out_sock_ && out_fd_ != in_fd_) {
        saved_out_flags_ = make_nonblocking(out_fd_);
        line_emergency_save(out_fd_, nullptr, saved_out_flags_);
    }
    if (out_sock_) {
        // Keystroke echoes go out at once instead of waiting for more data.
        int one = 1;
        setsockopt(out_fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    if (!same_file(in_fd_, out_fd_)) {
        epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
        if (epoll_fd_ >= 0) {
            struct epoll_event ev = {};
            ev.events = EPOLLIN;
            ev.data.fd = in_fd_;
            // Input from a regular file or /dev/null cannot be watched this
            // way; poll() sees it always ready, so it is polled itself and
            // read to its end (the caller gone) instead of waited on for
            // ever.
            if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, in_fd_, &ev) != 0) {
                close(epoll_fd_);
                epoll_fd_ = -1;
            }
        }
    }
    if (options_.telnet) {
        telnet_ = std::make_unique<TelnetFilter>();
        if (options_.announce) telnet_->announce();
    }
    if (options_.utf8) charset_ = std::make_unique<Utf8Charset>();
    if (telnet_) queue_raw(telnet_->take_replies());
    write_some();
}

FdLine::~FdLine() {
    if (!restored_) {
        flush(2000);
        FdLine::restore();
    }
    if (epoll_fd_ >= 0) close(epoll_fd_);
    if (options_.own_fds) {
        close(in_fd_);
        if (out_fd_ != in_fd_) close(out_fd_);
    }
}

int FdLine::poll_fd() const {
    if (!carrier_) return -1;
    return epoll_fd_ >= 0 ? epoll_fd_ : in_fd_;
}

short FdLine::poll_events() const {
    if (!carrier_) return 0;
    if (epoll_fd_ >= 0) return POLLIN;   // the epoll set says which side is ready
    short ev = reading() ? POLLIN : 0;
    if (queued() > 0) ev |= POLLOUT;
    return ev;
}

void FdLine::watch_output(bool on) {
    if (epoll_fd_ < 0 || on == epoll_out_) return;
    struct epoll_event ev = {};
    ev.events = EPOLLOUT;
    ev.data.fd = out_fd_;
    int rc = on ? epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, out_fd_, &ev)
                : epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, out_fd_, nullptr);
    // A regular file cannot be watched, but writing to it never waits either.
    if (rc == 0 || !on) epoll_out_ = on;
}

void FdLine::watch_input() {
    bool on = reading();
    if (epoll_fd_ < 0 || on == epoll_in_) return;
    // Registered without events, the descriptor still reports a hang-up.
    struct epoll_event ev = {};
    ev.events = on ? uint32_t{EPOLLIN} : 0u;
    ev.data.fd = in_fd_;
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, in_fd_, &ev) == 0) epoll_in_ = on;
}

void FdLine::hold_input(bool on) {
    if (on == held_) return;
    held_ = on;
    watch_input();
}

void FdLine::on_ready(short revents) {
    // Only what poll() reported is acted on (revents 0: nothing to do). An
    // epoll set over two descriptors says only that one of them is ready:
    // both are tried, every call being non-blocking.
    if (!carrier_) return;
    bool in = (revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    bool out = epoll_fd_ >= 0 ? in : (revents & POLLOUT) != 0;
    if (revents & POLLNVAL) {
        lose_carrier();
        return;
    }
    size_t before = queued();
    if (in) {
        if (reading()) read_some();
        // A hang-up while nothing may be read: the caller is gone.
        else if (epoll_fd_ < 0 && (revents & (POLLHUP | POLLERR))) lose_carrier();
        else if (epoll_fd_ >= 0) read_hangup();
    }
    // Output goes when the descriptor can take it, and telnet's answers to
    // what was just read go at once.
    if (out || queued() > before) write_some();
    watch_input();
    if (carrier_ && !line_up()) lose_carrier();
}

void FdLine::read_hangup() {
    struct pollfd p = {in_fd_, 0, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) lose_carrier();
}

void FdLine::read_some() {
    char buf[4096];
    size_t got = 0;
    while (reading() && got < kMaxInput) {
        ssize_t n = in_sock_ ? recv(in_fd_, buf, sizeof buf, MSG_DONTWAIT)
                             : read(in_fd_, buf, sizeof buf);
        if (n > 0) {
            got += size_t(n);
            std::string_view chunk(buf, size_t(n));
            std::string keys;
            if (telnet_) {
                keys = telnet_->input(chunk);
                queue_raw(telnet_->take_replies());
            } else {
                keys.assign(chunk);
            }
            input_ += keys;
            // A short read took all there was: no second call to hear so.
            if (size_t(n) < sizeof buf) break;
            continue;
        }
        if (n == 0) {
            lose_carrier();   // end of file: the caller is gone
            break;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) lose_carrier();   // EIO after a hang-up, resets
        break;
    }
}

void FdLine::write_some() {
    if (restored_ && !out_sock_) return;   // blocking again: leave it
    while (carrier_ && queued() > 0) {
        const char *p = out_.data() + out_head_;
        size_t len = queued();
        ssize_t n = out_sock_ ? ::send(out_fd_, p, len, MSG_DONTWAIT | MSG_NOSIGNAL)
                              : write(out_fd_, p, len);
        if (n > 0) {
            out_head_ += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        lose_carrier();   // EPIPE, reset, I/O error
        break;
    }
    if (out_head_ == out_.size()) {
        out_.clear();
        out_head_ = 0;
    } else if (out_head_ > kMaxQueue / 2) {
        out_.erase(0, out_head_);
        out_head_ = 0;
    }
    watch_output(carrier_ && queued() > 0);
}

void FdLine::queue_raw(std::string_view bytes) {
    if (bytes.empty() || !carrier_) return;
    if (bytes.size() >= kMaxQueue) {
        out_.assign(bytes.substr(bytes.size() - kMaxQueue));
        out_head_ = 0;
        return;
    }
    size_t excess = queued() + bytes.size() > kMaxQueue ? queued() + bytes.size() - kMaxQueue : 0;
    out_head_ += excess;
    if (out_head_ > 0 && out_.size() + bytes.size() > kMaxQueue) {
        out_.erase(0, out_head_);
        out_head_ = 0;
    }
    out_.append(bytes);
}

std::string FdLine::take_input() {
    std::string r;
    r.swap(input_);
    watch_input();
    return r;
}

void FdLine::send(std::string_view bytes) {
    if (!carrier_ || bytes.empty()) return;
    std::string converted;
    if (charset_) {
        converted = Utf8Charset::encode(bytes);
        bytes = converted;
    }
    if (telnet_) queue_raw(TelnetFilter::escape(bytes));
    else queue_raw(bytes);
    write_some();
}

void FdLine::set_output_utf8(bool on) {
    if (on != (charset_ != nullptr)) charset_ = on ? std::make_unique<Utf8Charset>() : nullptr;
}

void FdLine::flush(int timeout_ms) {
    int64_t deadline = flush_now() + (timeout_ms > 0 ? timeout_ms : 0);
    for (;;) {
        write_some();
        if (!carrier_ || queued() == 0 || (restored_ && !out_sock_)) return;
        int64_t left = deadline - flush_now();
        if (left <= 0) return;
        WaitSlot slot{wait_owner(), out_fd_, POLLOUT, 0};
        int revents = wait_on(waiter_, slot, int(left));
        if (revents < 0 && errno != EINTR) return;
        if (revents > 0 && (revents & (POLLERR | POLLNVAL)) && !(revents & POLLOUT)) {
            lose_carrier();
            return;
        }
    }
}

int64_t FdLine::flush_now() const { return waiter_ ? clock_->now_ms() : monotonic_ms(); }

size_t FdLine::unsent() const {
    if (!carrier_) return 0;
    // A socket's send queue (TCP: not yet acknowledged; a Unix socket: not
    // yet read), a pipe's unread bytes, a serial port's output buffer. A
    // pseudo-terminal says 0.
    int held = 0;
    const unsigned long request = out_sock_ ? SIOCOUTQ : out_fifo_ ? FIONREAD : TIOCOUTQ;
    if (ioctl(out_fd_, request, &held) != 0 || held < 0) held = 0;
    return queued() + static_cast<size_t>(held);
}

void FdLine::lose_carrier() {
    carrier_ = false;
    out_.clear();
    out_head_ = 0;
    watch_output(false);
}

void FdLine::hangup() {
    if (in_sock_) shutdown(in_fd_, SHUT_RDWR);
    if (out_sock_ && out_fd_ != in_fd_) shutdown(out_fd_, SHUT_RDWR);
    lose_carrier();
}

void FdLine::restore() {
    if (restored_) return;
    restored_ = true;
    if (saved_out_flags_ >= 0) fcntl(out_fd_, F_SETFL, saved_out_flags_);
    if (saved_in_flags_ >= 0) fcntl(in_fd_, F_SETFL, saved_in_flags_);
    if (!in_sock_) line_emergency_forget(in_fd_);
    if (!out_sock_) line_emergency_forget(out_fd_);
}
