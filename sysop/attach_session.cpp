#include "sysop/attach_session.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "pc/console_wire.h"
#include "pc/ending_signals.h"
#include "sysop/door_text.h"
#include "sysop/live_doors.h"

namespace {

constexpr unsigned char kDetachKey = 0x1d;   // Ctrl-]
constexpr size_t kMaxToDoor = 1 << 16;       // keys for a door that reads nothing

// The sysop's terminal going back to how it was found: colours, cursor,
// wrapping, the whole screen to scroll in, cursor and keypad keys as a
// shell expects them (the sysop's shell over Alt-J may have changed them),
// the cursor on the last row, then the screen the terminal showed before
// (alternate screen off; a terminal without one keeps the chat above the
// cursor).
constexpr char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[r\x1b[?1l\x1b>\x1b[999;1H\x1b[?1049l";
constexpr char kEnter[] = "\x1b[?1049h\x1b[0m\x1b[2J";

bool write_all(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The terminal's own screen back. Through standard output as the screen
// went; when that is a pipe whose reader is gone (`attach | tee log`, tee
// killed), straight to the terminal the keys came from.
void leave_terminal(int in, int out) {
    if (write_all(out, kLeave, sizeof kLeave - 1) || isatty(out)) return;
    const char *name = ttyname(in);
    int tty = name ? open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK) : -1;
    if (tty < 0) return;
    write_all(tty, kLeave, sizeof kLeave - 1);
    close(tty);
}

void terminal_size(int fd, int &columns, int &rows) {
    struct winsize ws {};
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        columns = ws.ws_col;
        rows = ws.ws_row;
    } else {
        columns = 80;
        rows = 25;
    }
}

// Raw mode on the sysop's terminal for as long as it lives.
class RawTerminal {
public:
    explicit RawTerminal(int fd) : fd_(fd) {
        if (tcgetattr(fd_, &saved_) != 0) return;
        struct termios t = saved_;
        cfmakeraw(&t);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        ok_ = tcsetattr(fd_, TCSANOW, &t) == 0;
    }
    ~RawTerminal() {
        if (ok_) tcsetattr(fd_, TCSANOW, &saved_);
    }
    bool ok() const { return ok_; }

private:
    int fd_;
    bool ok_ = false;
    struct termios saved_ {};
};

// SIGWINCH and the ending signals as a descriptor while the attach runs:
// each ending one ends it with the terminal put back.
class Signals {
public:
    Signals() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGWINCH);
        add_ending_signals(set);
        sigprocmask(SIG_BLOCK, &set, &saved_);
        fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    }
    ~Signals() {
        // Whatever came meanwhile is taken here: the attach has ended, and a
        // SIGPIPE of its last write must not kill the tool once unblocked.
        while (take() != 0) {
        }
        if (fd_ >= 0) close(fd_);
        sigprocmask(SIG_SETMASK, &saved_, nullptr);
    }
    int fd() const { return fd_; }
    // The next signal that came, 0 when none.
    int take() {
        struct signalfd_siginfo info;
        if (fd_ >= 0 && read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
            return static_cast<int>(info.ssi_signo);
        return 0;
    }

private:
    int fd_ = -1;
    sigset_t saved_;
};

std::string size_message(int fd, const char *verb) {
    int columns, rows;
    terminal_size(fd, columns, rows);
    wire::Fields f = {verb, std::to_string(columns), std::to_string(rows)};
    if (std::strcmp(verb, "attach") == 0) f.push_back(wire::colours_text(wire::colours_from_env()));
    return wire::message(f);
}

}  // namespace

AttachEnd attach_session(const std::string &path, uid_t owner, std::string &message) {
    const int in = STDIN_FILENO, out = STDOUT_FILENO;
    if (!isatty(in)) {
        message = "quortela attach: standard input is not a terminal";
        return AttachEnd::Failed;
    }
    std::string refused;
    int sock = connect_trusted(path, owner, refused);
    if (sock < 0) {
        message = "quortela attach: " + refused;
        return AttachEnd::Failed;
    }
    Signals signals;
    std::string to_door = size_message(out, "attach");
    fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) | O_NONBLOCK);

    RawTerminal raw(in);
    if (!raw.ok()) {
        close(sock);
        message = "quortela attach: cannot put the terminal into raw mode";
        return AttachEnd::Failed;
    }
    write_all(out, kEnter, sizeof kEnter - 1);

    wire::Reader reader;
    AttachEnd end = AttachEnd::DoorEnded;
    bool going = true;
    while (going) {
        if (!to_door.empty()) {
            ssize_t n = send(sock, to_door.data(), to_door.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) to_door.erase(0, static_cast<size_t>(n));
            else if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        }
        struct pollfd fds[3] = {{in, POLLIN, 0},
                                {sock, static_cast<short>(POLLIN | (to_door.empty() ? 0 : POLLOUT)), 0},
                                {signals.fd(), POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Keys before a resize of the same round: keys typed under the too-small
        // notice must reach the door while it still knows the old size, so they
        // are dropped there instead of passing once the terminal has grown.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[1024];
            ssize_t n = read(in, buf, sizeof buf);
            if (n <= 0) {
                end = AttachEnd::TerminalGone;
                going = false;
            }
            for (ssize_t i = 0; i < n; ++i) {
                unsigned char c = static_cast<unsigned char>(buf[i]);
                if (c == kDetachKey) {
                    end = AttachEnd::Detached;
                    going = false;
                    break;
                }
                // 0xFF starts a message on the wire: no terminal in UTF-8 sends it.
                if (c != wire::kStart && to_door.size() < kMaxToDoor) to_door += buf[i];
            }
            if (!going && !to_door.empty())
                (void)send(sock, to_door.data(), to_door.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        if (going && fds[2].revents) {
            for (int s; (s = signals.take()) != 0;) {
                if (s == SIGWINCH) {
                    to_door += size_message(out, "size");
                } else {
                    end = AttachEnd::Signalled;
                    going = false;
                }
            }
        }
        if (going && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buf[16384];
            ssize_t n = recv(sock, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) {
                going = false;  // the door ended (or let this sysop go)
                break;
            }
            std::string screen;
            reader.feed(std::string_view(buf, static_cast<size_t>(n)), screen);
            write_all(out, screen.data(), screen.size());
            for (const wire::Fields &m : reader.take()) {
                if (m[0] == "detached" && m.size() == 2) {
                    message = door_text(m[1]);
                    end = AttachEnd::TakenOver;
                    going = false;
                }
            }
        }
    }
    close(sock);
    leave_terminal(in, out);
    return end;
}

// Reports how an attach ended; the tool's exit status.
int report_attach_end(AttachEnd end, const std::string &message) {
    switch (end) {
    case AttachEnd::Detached:
        std::puts("Detached; the door goes on.");
        return 0;
    case AttachEnd::DoorEnded:
        std::puts("The door has ended.");
        return 0;
    case AttachEnd::TakenOver:
        std::printf("%s\n", message.c_str());
        return 0;
    case AttachEnd::Signalled:
    case AttachEnd::TerminalGone:
        return 1;
    case AttachEnd::Failed:
        break;
    }
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

