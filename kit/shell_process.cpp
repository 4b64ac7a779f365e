#include "kit/shell_process.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "kit/kernel_parts.h"
#include "kit/line/line.h"
#include "pc/console.h"
#include "pc/clock.h"

namespace {

int pidfd_of(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// The ending signals, blocked everywhere else, are let in here as in every
// wait of the waiter's that has no signalfd among its descriptors (a delay,
// the last output at the end, the terminal probe, the BIOS keyboard) and
// in a TCP line's connect; the kernel's own wait reads them from the
// signalfd instead. This wait is not the kit's waiter's: the shell is a
// real process, waited for in real time (its exit, the grace before
// SIGKILL), where the kit's waiter may be a test's, whose time-outs pass at
// once. SIGCHLD stays blocked when it is read from a signalfd: let in,
// its default action would throw it away before the signalfd saw it.
int wait_ready(struct pollfd *fds, int n, int timeout_ms, bool keep_sigchld) {
    struct timespec ts {}, *tp = nullptr;
    if (timeout_ms >= 0) {
        ts.tv_sec = timeout_ms / 1000;
        ts.tv_nsec = long(timeout_ms % 1000) * 1000000L;
        tp = &ts;
    }
    sigset_t mask;
    sigemptyset(&mask);
    if (keep_sigchld) sigaddset(&mask, SIGCHLD);
    return ::ppoll(fds, nfds_t(n), tp, &mask);
}

// tcsetpgrp from a background group stops the caller with SIGTTOU unless it
// blocks the signal.
void set_foreground(int tty, pid_t group) {
    sigset_t ttou, saved;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &saved);
    ::tcsetpgrp(tty, group);
    sigprocmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace

ShellProcess::~ShellProcess() {
    if (pid_ > 0) end_group();
    if (exit_fd_ >= 0) ::close(exit_fd_);
    if (by_sigchld_) {
        sigset_t chld;
        sigemptyset(&chld);
        sigaddset(&chld, SIGCHLD);
        sigprocmask(SIG_UNBLOCK, &chld, nullptr);
    }
}

bool ShellProcess::start(int tty, void (*exec_child)(void *), void *arg) {
    // The shell reads the terminal only as its foreground group; that
    // matters only where the terminal is the door's own.
    const bool foreground = tty >= 0 && ::tcgetpgrp(tty) == ::getpgrp();
    const bool own_session = tty >= 0 && ::tcgetsid(tty) < 0;
    const pid_t door = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        if (own_session) {
            // Session and group both take the child's id, as setpgid would.
            ::setsid();
            ::ioctl(tty, TIOCSCTTY, 0);
        } else {
            ::setpgid(0, 0);
        }
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != door) _exit(127);   // the door died before the line above
        if (foreground) set_foreground(tty, ::getpid());
        exec_child(arg);
        _exit(127);
    }
    // Both sides set the group, so it is in place whichever runs first.
    if (!own_session) ::setpgid(pid, pid);
    pid_ = pid;
    if (foreground) {
        tty_ = tty;
        set_foreground(tty, pid);
    }
    group_ = pid;
    exit_fd_ = by_pidfd_ ? pidfd_of(pid) : -1;
    if (exit_fd_ < 0) {
        // No pidfds (a kernel before 5.3): the shell's end as SIGCHLD, held
        // blocked and read from a descriptor. One that came before this
        // point is not lost: wait() looks at the shell before it blocks.
        sigset_t chld;
        sigemptyset(&chld);
        sigaddset(&chld, SIGCHLD);
        sigprocmask(SIG_BLOCK, &chld, nullptr);
        by_sigchld_ = true;
        exit_fd_ = ::signalfd(-1, &chld, SFD_NONBLOCK | SFD_CLOEXEC);
    }
    return true;
}

bool ShellProcess::reaped(int options) {
    if (pid_ <= 0) return true;
    int status;
    pid_t r;
    do r = ::waitpid(pid_, &status, options);
    while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    pid_ = -1;   // ended (or not ours any more: ECHILD)
    give_back_terminal();
    return true;
}

void ShellProcess::drain_sigchld() {
    if (!by_sigchld_) return;
    struct signalfd_siginfo info;
    while (::read(exit_fd_, &info, sizeof info) == ssize_t(sizeof info)) {
    }
}

void ShellProcess::give_back_terminal() {
    if (tty_ < 0) return;
    set_foreground(tty_, ::getpgrp());
    tty_ = -1;
}

ShellProcess::End ShellProcess::wait(Line *line, Console *console) {
    for (;;) {
        if (reaped(WNOHANG)) return End::Exited;
        if ((signal_ = signals_take_pending()) != 0) return End::Signalled;
        if (line) {
            line->on_ready(0);
            if (!line->carrier()) return End::CarrierLost;
        }
        struct pollfd fds[3];
        int n = 0;
        if (exit_fd_ >= 0) fds[n++] = {exit_fd_, POLLIN, 0};
        const int line_at = n;
        if (line && line->poll_fd() >= 0) fds[n++] = {line->poll_fd(), line->poll_events(), 0};
        const int console_at = n;
        if (console && console->poll_fd() >= 0)
            fds[n++] = {console->poll_fd(), console->poll_events(), 0};
        if (exit_fd_ < 0) {
            // Neither descriptor could be made: wait for the shell alone.
            if (reaped(0)) return End::Exited;
            continue;
        }
        int ready = wait_ready(fds, n, -1, by_sigchld_);
        if (ready <= 0) continue;
        if (fds[0].revents) drain_sigchld();
        if (line && line_at < n && fds[line_at].revents) line->on_ready(fds[line_at].revents);
        if (console && console_at < n && fds[console_at].revents)
            console->on_ready(fds[console_at].revents);
    }
}

void ShellProcess::end_group() {
    if (group_ <= 0) return;
    ::kill(-group_, SIGHUP);
    ::kill(-group_, SIGCONT);   // a stopped job acts on its hang-up only once running
    const int64_t until = monotonic_ms() + kGraceMs;
    while (!reaped(WNOHANG)) {
        int64_t left = until - monotonic_ms();
        if (left <= 0 || exit_fd_ < 0) break;
        struct pollfd p = {exit_fd_, POLLIN, 0};
        if (wait_ready(&p, 1, int(left), by_sigchld_) > 0) drain_sigchld();
    }
    // Whatever is still there, the shell or what it started in its group.
    ::kill(-group_, SIGKILL);
    reaped(0);
    group_ = -1;
}
