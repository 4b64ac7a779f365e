#include "pc/tty_console.h"

#include "term/console_size.h"
#include "pc/colour_mode.h"
#include "pc/key_reader.h"
#include "pc/pending_output.h"
#include "pc/sysop_terminal.h"
#include "pc/clock.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

namespace {

// The terminal in raw mode and how to put it back, for a signal handler:
// plain static storage only.
volatile sig_atomic_t g_active = 0;
// Set when the sysop's terminal changed its size: it may have reflowed or
// cleared what it showed, so the next frame is drawn whole.
volatile sig_atomic_t g_resized = 0;
void on_resize(int) { g_resized = 1; }
int g_fd = -1;
int g_flags = 0;
struct termios g_saved;

}  // namespace

void tty_console_emergency_restore() {
    if (!g_active) return;
    g_active = 0;
    // Best effort on the non-blocking descriptor: a stuck terminal must not
    // hold up a dying process.
    int saved_errno = errno;
    ssize_t n = write(g_fd, kTerminalLeave, sizeof kTerminalLeave - 1);
    if (n < 0 && errno == EAGAIN) {
        // A full buffer: dropped unread, so the restore gets in (CAN ends a
        // sequence cut short).
        tcflush(g_fd, TCOFLUSH);
        n = write(g_fd, "\x18", 1);
        if (n == 1) n = write(g_fd, kTerminalLeave, sizeof kTerminalLeave - 1);
    }
    (void)n;
    errno = saved_errno;
    tcsetattr(g_fd, TCSANOW, &g_saved);
    fcntl(g_fd, F_SETFL, g_flags);
}

TtyConsole::TtyConsole(int fd, bool owns, ColourMode mode, Clock *clock, Waiter *waiter)
    : fd_(fd), owns_(owns), clock_(clock), waiter_(waiter), term_(std::make_unique<SysopTerminal>(mode, false)) {}

std::unique_ptr<TtyConsole> TtyConsole::open_fd(int fd, bool owns_fd, ColourMode mode,
                                                std::string &error, Clock *clock, Waiter *waiter) {
    if (fd < 0 || !isatty(fd)) {
        error = "the console is not a terminal";
        if (owns_fd && fd >= 0) close(fd);
        return nullptr;
    }
    std::unique_ptr<TtyConsole> c(new TtyConsole(fd, owns_fd, mode, clock, waiter));
    if (tcgetattr(fd, &c->saved_) != 0) {
        error = std::string("cannot read the console's terminal mode: ") + std::strerror(errno);
        return nullptr;
    }
    c->saved_flags_ = fcntl(fd, F_GETFL);
    if (c->saved_flags_ < 0) c->saved_flags_ = O_RDWR;
    if (!c->enter(error)) return nullptr;
    return c;
}

std::unique_ptr<TtyConsole> TtyConsole::open_path(const std::string &path, ColourMode mode,
                                                  std::string &error) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open the console " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    auto c = open_fd(fd, true, mode, error);
    if (!c) error = path + ": " + error;
    return c;
}

ColourMode TtyConsole::colour_mode_from_env() { return colour_mode_for(wire::colours_from_env()); }

TtyConsole::~TtyConsole() {
    restore();
    if (owns_) close(fd_);
}

bool TtyConsole::enter(std::string &error) {
    struct termios t = saved_;
    // Raw input: every byte as typed, no signals from the keyboard, Enter as
    // CR. Output processing stays as it was: the renderer sends no bare LF.
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;

    // A process that ends through exit() without restore() (a fatal error)
    // still gets its terminal back.
    static bool at_exit = false;
    if (!at_exit) at_exit = std::atexit(tty_console_emergency_restore) == 0;
    static bool resize_handler = false;
    if (!resize_handler) {
        struct sigaction sa {};
        sa.sa_handler = on_resize;
        sigemptyset(&sa.sa_mask);
        resize_handler = sigaction(SIGWINCH, &sa, nullptr) == 0;
    }

    // Known to the signal handler before the mode changes.
    g_fd = fd_;
    g_flags = saved_flags_;
    g_saved = saved_;
    g_active = 1;
    if (tcsetattr(fd_, TCSANOW, &t) != 0) {
        error = std::string("cannot put the console into raw mode: ") + std::strerror(errno);
        g_active = 0;
        return false;
    }
    fcntl(fd_, F_SETFL, saved_flags_ | O_NONBLOCK);
    raw_ = true;
    term_->keys().reset();
    read_size();  // and the next frame drawn whole
    queue(kTerminalEnter);
    return true;
}

void TtyConsole::leave() {
    if (!raw_) return;
    if (g_fd == fd_ && !g_active) gone_ = true;  // put back by the emergency restore already
    if (!gone_) {
        drain(kLastFrameMs);
        if (term_->behind()) {
            // Behind (a flood filled its buffer): what it has not read yet
            // is of a screen about to go, and must not keep the restore out.
            // CAN ends a sequence cut short.
            term_->output().clear();
            tcflush(fd_, TCOFLUSH);
            term_->send("\x18");
        }
        term_->send(kTerminalLeave);
        drain(kRestoreMs);
    }
    term_->output().clear();
    tcsetattr(fd_, TCSANOW, &saved_);
    fcntl(fd_, F_SETFL, saved_flags_);
    raw_ = false;
    if (g_fd == fd_) g_active = 0;
}

void TtyConsole::read_size() {
    struct winsize ws {};
    // A terminal that does not know its size (0x0) is taken to be large enough.
    if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
        term_->resize(ws.ws_col, ws.ws_row);
    else
        term_->resize(kConsoleColumns, kConsoleRows);
}

void TtyConsole::check_resize() {
    if (!g_resized) return;
    g_resized = 0;
    read_size();
}

int64_t TtyConsole::now() const { return clock_ ? clock_->now_ms() : monotonic_ms(); }

int TtyConsole::poll_fd() const { return (raw_ && !gone_) ? fd_ : -1; }

short TtyConsole::poll_events() const { return POLLIN | (term_->behind() ? POLLOUT : 0); }

void TtyConsole::on_ready(short revents) {
    if (raw_ && !gone_) {
        if (revents & (POLLIN | POLLHUP | POLLERR)) read_input();
        if (revents & POLLNVAL) gone_ = true;
        flush();
    }
    term_->keys().expire(now());
}

int TtyConsole::timeout_ms() const {
    // Only a half-read escape sequence waits on the clock.
    return term_->keys().timeout_ms(0) < 0 ? -1 : term_->keys().timeout_ms(now());
}

void TtyConsole::read_input() {
    if (!raw_ || gone_) return;
    check_resize();
    if (!term_->usable()) {
        discard_input();
        return;
    }
    if (!read_keys(fd_, false, term_->keys(), now())) {
        gone_ = true;  // hung up (0 or EIO): the terminal is no more
        term_->output().clear();
    }
}

// While the terminal is too small for the chat no key reaches the door: the
// sysop sees only the notice.
void TtyConsole::discard_input() {
    char buf[512];
    for (;;) {
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            gone_ = true;  // hung up (0 or EIO): the terminal is no more
            term_->output().clear();
        }
        return;
    }
}

bool TtyConsole::key_waiting() {
    if (key_ready()) return true;
    if (raw_ && !gone_) read_input();
    return key_ready();
}

bool TtyConsole::key_ready() {
    if (term_->keys().has_key()) return true;
    // Only a half-read escape sequence waits on the clock (asked with any
    // time, its time-out is -1 when there is none).
    if (term_->keys().timeout_ms(0) < 0) return false;
    term_->keys().expire(now());
    return term_->keys().has_key();
}

uint16_t TtyConsole::read_key() { return key_ready() || key_waiting() ? term_->keys().take_key() : 0; }

void TtyConsole::queue(const std::string &bytes) {
    term_->send(bytes);
    flush();
}

void TtyConsole::flush() {
    if (!gone_ && !write_pending(fd_, false, term_->output())) {
        gone_ = true;
        term_->output().clear();
    }
}

void TtyConsole::drain(int timeout_ms) {
    // In the waiter's time: without one given, the real waiter's.
    auto time = [this] { return waiter_ ? now() : monotonic_ms(); };
    const int64_t end = time() + timeout_ms;
    flush();
    while (term_->behind() && !gone_) {
        int64_t left = end - time();
        if (left <= 0) break;
        WaitSlot slot{wait_owner(), fd_, POLLOUT, 0};
        if (wait_on(waiter_, slot, static_cast<int>(left)) < 0 && errno != EINTR) break;
        flush();
    }
}

void TtyConsole::show(const Screen &screen, const Screen *status_row) {
    if (!raw_ || gone_) return;
    flush();
    if (term_->behind()) return;  // still behind: the next frame takes these changes too
    check_resize();
    term_->frame(screen, status_row, "");
    if (term_->behind()) flush();
}

void TtyConsole::bell() {
    if (!raw_ || gone_) return;
    term_->bell();
    flush();
}

void TtyConsole::suspend() {
    leave();
    term_->keys().reset();
}

void TtyConsole::resume() {
    if (raw_ || gone_) return;
    std::string error;
    enter(error);
}

void TtyConsole::restore() { leave(); }
