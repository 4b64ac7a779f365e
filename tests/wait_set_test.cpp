#include "pc/wait_set.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>

#include "pc/clock.h"
#include "pc/waiter.h"

namespace {

struct Pipe {
    int r = -1, w = -1;
    Pipe() {
        int p[2];
        if (pipe(p) == 0) {
            r = p[0];
            w = p[1];
        }
    }
    ~Pipe() {
        if (r >= 0) close(r);
        if (w >= 0) close(w);
    }
};

sigset_t no_signals() {
    sigset_t s;
    sigemptyset(&s);
    return s;
}

TEST(WaitSet, ReportsEachReadySlotWithItsOwnEvents) {
    Pipe a, b;
    WaitSet ws;
    const sigset_t mask = no_signals();
    WaitSlot s[2] = {{7, a.r, POLLIN, 0}, {8, b.r, POLLIN, 0}};
    ASSERT_EQ(write(b.w, "x", 1), 1);
    EXPECT_EQ(ws.wait(s, 2, monotonic_ms() + 5000, &mask), 1);
    EXPECT_EQ(s[0].revents, 0);
    EXPECT_TRUE(s[1].revents & POLLIN);

    // The same descriptors again: the registrations kept still see a change.
    ASSERT_EQ(write(a.w, "y", 1), 1);
    EXPECT_EQ(ws.wait(s, 2, monotonic_ms() + 5000, &mask), 2);
    EXPECT_TRUE(s[0].revents & POLLIN);
    EXPECT_TRUE(s[1].revents & POLLIN);

    // Events asked for change between waits: a pipe's write end is writable.
    WaitSlot out[2] = {{7, a.r, 0, 0}, {8, b.r, POLLIN, 0}};
    EXPECT_EQ(ws.wait(out, 2, monotonic_ms() + 5000, &mask), 1);
    EXPECT_EQ(out[0].revents, 0);
    WaitSlot w[1] = {{9, a.w, POLLOUT, 0}};
    EXPECT_EQ(ws.wait(w, 1, monotonic_ms() + 5000, &mask), 1);
    EXPECT_TRUE(w[0].revents & POLLOUT);

    // A hang-up is reported with no events asked for, as poll() does.
    close(b.w);
    b.w = -1;
    char buf[4];
    ASSERT_EQ(read(b.r, buf, sizeof buf), 1);
    WaitSlot hup[1] = {{8, b.r, 0, 0}};
    EXPECT_EQ(ws.wait(hup, 1, monotonic_ms() + 5000, &mask), 1);
    EXPECT_TRUE(hup[0].revents & POLLHUP);
}

TEST(WaitSet, ReturnsAtTheDeadlineWhateverTheTimerWasSetFor) {
    Pipe a;
    WaitSet ws;
    const sigset_t mask = no_signals();
    WaitSlot s[1] = {{1, a.r, POLLIN, 0}};
    char buf[4];

    // A key ends a wait with a near deadline: the timer stays set for it,
    // and the next, later deadline is waited for in full.
    ASSERT_EQ(write(a.w, "k", 1), 1);
    EXPECT_EQ(ws.wait(s, 1, monotonic_ms() + 30, &mask), 1);
    ASSERT_EQ(read(a.r, buf, sizeof buf), 1);
    int64_t deadline = monotonic_ms() + 120;
    EXPECT_EQ(ws.wait(s, 1, deadline, &mask), 0);
    EXPECT_GE(monotonic_ms(), deadline);

    // A far deadline set, then a near one: the near one is kept.
    ASSERT_EQ(write(a.w, "k", 1), 1);
    EXPECT_EQ(ws.wait(s, 1, monotonic_ms() + 60000, &mask), 1);
    ASSERT_EQ(read(a.r, buf, sizeof buf), 1);
    int64_t start = monotonic_ms();
    EXPECT_EQ(ws.wait(s, 1, start + 20, &mask), 0);
    EXPECT_GE(monotonic_ms(), start + 20);
    EXPECT_LT(monotonic_ms(), start + 30000);

    // A deadline gone by looks without waiting.
    EXPECT_EQ(ws.wait(s, 1, monotonic_ms() - 5, &mask), 0);
    ASSERT_EQ(write(a.w, "k", 1), 1);
    EXPECT_EQ(ws.wait(s, 1, monotonic_ms() - 5, &mask), 1);
}

TEST(WaitSet, ANewOwnerOnAReusedDescriptorNumberIsWatchedAfresh) {
    WaitSet ws;
    const sigset_t mask = no_signals();
    auto *old_pipe = new Pipe;
    const int number = old_pipe->r;
    WaitSlot s[1] = {{1, number, POLLIN, 0}};
    EXPECT_EQ(ws.wait(s, 1, monotonic_ms(), &mask), 0);

    // The old pipe stays open under another number, so the system could
    // still hold its registration; it gets data, the new pipe gets none.
    int kept = dup(old_pipe->r);
    ASSERT_GE(kept, 0);
    ASSERT_EQ(write(old_pipe->w, "old", 3), 3);
    close(old_pipe->r);
    old_pipe->r = -1;
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    if (p[0] != number) {  // the lowest free number is usually the old one
        ASSERT_EQ(dup2(p[0], number), number);
        close(p[0]);
    }

    WaitSlot fresh[1] = {{2, number, POLLIN, 0}};
    EXPECT_EQ(ws.wait(fresh, 1, monotonic_ms() + 50, &mask), 0);
    EXPECT_EQ(fresh[0].revents, 0);
    ASSERT_EQ(write(p[1], "new", 3), 3);
    EXPECT_EQ(ws.wait(fresh, 1, monotonic_ms() + 5000, &mask), 1);
    EXPECT_TRUE(fresh[0].revents & POLLIN);

    close(number);
    close(p[1]);
    close(kept);
    delete old_pipe;
}

TEST(WaitSet, ADescriptorTheSystemCannotWatchIsPolled) {
    char path[] = "/tmp/quortela_wait_set_XXXXXX";
    int file = mkstemp(path);
    ASSERT_GE(file, 0);
    unlink(path);
    Pipe a;
    WaitSet ws;
    const sigset_t mask = no_signals();
    // A regular file is always ready, as poll() has it.
    WaitSlot s[2] = {{1, file, POLLIN, 0}, {2, a.r, POLLIN, 0}};
    EXPECT_EQ(ws.wait(s, 2, monotonic_ms() + 5000, &mask), 1);
    EXPECT_TRUE(s[0].revents & POLLIN);
    EXPECT_EQ(s[1].revents, 0);
    close(file);
}

volatile sig_atomic_t handled = 0;
extern "C" void note_usr1(int) { handled = 1; }

TEST(WaitSet, SignalsComeThroughTheirDescriptorOrInterruptTheWait) {
    sigset_t usr1, old;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &usr1, &old), 0);
    struct sigaction sa {}, saved;
    sa.sa_handler = note_usr1;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, &saved);
    const int sfd = signalfd(-1, &usr1, SFD_NONBLOCK | SFD_CLOEXEC);
    ASSERT_GE(sfd, 0);
    Pipe a;
    WaitSet ws;
    const sigset_t none = no_signals();

    // With the signalfd among the slots the signal stays blocked and is
    // reported as that slot's input; no handler runs.
    handled = 0;
    raise(SIGUSR1);
    WaitSlot with[2] = {{1, a.r, POLLIN, 0}, {2, sfd, POLLIN, 0, true}};
    EXPECT_EQ(ws.wait(with, 2, monotonic_ms() + 5000, &none), 1);
    EXPECT_TRUE(with[1].revents & POLLIN);
    EXPECT_EQ(handled, 0);
    signalfd_siginfo info;
    ASSERT_EQ(read(sfd, &info, sizeof info), static_cast<ssize_t>(sizeof info));
    EXPECT_EQ(info.ssi_signo, static_cast<uint32_t>(SIGUSR1));

    // Without it the mask given lets the signal in: the handler runs and
    // the wait ends as interrupted.
    raise(SIGUSR1);
    WaitSlot without[1] = {{1, a.r, POLLIN, 0}};
    errno = 0;
    EXPECT_EQ(ws.wait(without, 1, monotonic_ms() + 5000, &none), -1);
    EXPECT_EQ(errno, EINTR);
    EXPECT_EQ(handled, 1);

    close(sfd);
    sigaction(SIGUSR1, &saved, nullptr);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

TEST(WaitSet, RealWaiterWaitIsTheKernelsPollWithWakeTime) {
    Pipe a;
    RealWaiter waiter;
    WaitSlot s[1] = {{1, a.r, POLLIN, 0}};
    EXPECT_EQ(waiter.wait(s, 1, 0), 0);
    int64_t before = monotonic_ms();
    EXPECT_EQ(waiter.wait(s, 1, 15), 0);
    EXPECT_GE(waiter.woke_at_ms(), before + 15);
    ASSERT_EQ(write(a.w, "k", 1), 1);
    EXPECT_EQ(waiter.wait(s, 1, -1), 1);
    EXPECT_TRUE(s[0].revents & POLLIN);
    EXPECT_EQ(waiter.wait(s, WaitSet::kMaxSlots + 1, 0), -1);
}

}  // namespace
