// Signals. The ending ones (pc/ending_signals.h) stay blocked, so they
// arrive only where the door waits and the next kernel pass ends the door
// the way a lost carrier does: the kernel's wait reads them from a signalfd
// among the descriptors it watches, and the other waits (the waiter's waits
// without it: a delay such as a page's tones, the last output at the end,
// the terminal probe; the sysop's shell; a TCP line's connect) let them in
// to a handler that only notes them. SIGPIPE is
// ignored. A crash puts the terminals back and the speaker off using nothing
// but async-signal-safe calls, then dies of the same signal.
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>

#include "kit/kernel_parts.h"
#include "kit/line/open.h"
#include "pc/console_open.h"
#include "pc/ending_signals.h"
#include "pc/wait_set.h"

namespace {
volatile sig_atomic_t pending = 0;
bool installed = false;
int signal_fd = -1;
uint64_t signal_fd_owner = 0;
sigset_t saved_mask;

constexpr int kCrash[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction saved_ending[kEndingSignalCount], saved_crash[5];

extern "C" void on_ending(int sig) { pending = sig; }

extern "C" void on_crash(int sig) {
    console_emergency_restore();
    line_emergency_restore();
    speaker_emergency_off();
    // SA_RESETHAND put the default action back; raised again it ends the
    // process once this handler returns.
    raise(sig);
}
}  // namespace

void signals_install() {
    if (installed) return;
    installed = true;
    pending = 0;

    sigset_t block;
    sigemptyset(&block);
    add_ending_signals(block);
    sigdelset(&block, SIGPIPE);
    sigprocmask(SIG_BLOCK, &block, &saved_mask);
    signal_fd = signalfd(-1, &block, SFD_NONBLOCK | SFD_CLOEXEC);
    signal_fd_owner = next_wait_owner();

    struct sigaction sa {};
    sa.sa_handler = on_ending;
    sigfillset(&sa.sa_mask);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int i = 0; i < kEndingSignalCount; ++i)
        sigaction(kEndingSignals[i], kEndingSignals[i] == SIGPIPE ? &ignore : &sa, &saved_ending[i]);

    struct sigaction crash {};
    crash.sa_handler = on_crash;
    sigemptyset(&crash.sa_mask);
    crash.sa_flags = SA_RESETHAND;
    for (int i = 0; i < 5; ++i) sigaction(kCrash[i], &crash, &saved_crash[i]);
}

void signals_restore() {
    if (!installed) return;
    installed = false;
    for (int i = 0; i < kEndingSignalCount; ++i) sigaction(kEndingSignals[i], &saved_ending[i], nullptr);
    for (int i = 0; i < 5; ++i) sigaction(kCrash[i], &saved_crash[i], nullptr);
    sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
    if (signal_fd >= 0) close(signal_fd);
    signal_fd = -1;
    pending = 0;
}

int signals_fd() { return signal_fd; }

uint64_t signals_fd_owner() { return signal_fd_owner; }

void signals_read_fd() {
    if (signal_fd < 0) return;
    signalfd_siginfo info;
    while (read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        pending = static_cast<int>(info.ssi_signo);
}

int signals_take_pending() {
    int s = pending;
    pending = 0;
    return s;
}
