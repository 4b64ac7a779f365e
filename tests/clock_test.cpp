/*
 * Checks how time passes for the fake and the real clock and waiter. The fake waiter is built on a
 * fake clock and moves it forward by timeouts and sleeps, so those tests can state exact
 * milliseconds. The real pair is held only to what a live system allows: a blocked signal arriving
 * inside a wait, a ready descriptor reported, date fields within their ranges. Pipes stand in for
 * devices and are made ready by writing one byte.
 */
#include "tests/doubles/fake_clock.h"
#include "tests/doubles/fake_waiter.h"
#include "pc/waiter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

namespace {

TEST(FakeWaiter, WaitTimeoutAdvancesTheClockWhenNothingIsReady) {
    FakeClock c;
    FakeWaiter w(c);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    WaitSlot fd{1, p[0], POLLIN, 0};
    EXPECT_EQ(w.wait(&fd, 1, 250), 0);
    EXPECT_EQ(c.now_ms(), 250);
    EXPECT_EQ(w.wait(nullptr, 0, 0), 0);
    EXPECT_EQ(c.now_ms(), 250);

    ASSERT_EQ(write(p[1], "x", 1), 1);
    EXPECT_EQ(w.wait(&fd, 1, 1000), 1);  // ready: no time passes
    EXPECT_TRUE(fd.revents & POLLIN);
    EXPECT_EQ(c.now_ms(), 250);

    WaitSlot none{2, -1, POLLIN, 0};  // negative descriptors are skipped
    EXPECT_EQ(w.wait(&none, 1, 10), 0);
    EXPECT_EQ(c.now_ms(), 260);
    w.sleep_ms(40);
    EXPECT_EQ(c.now_ms(), 300);
    close(p[0]);
    close(p[1]);
}

TEST(FakeClock, TimeOfDayMovesWithFakeTime) {
    FakeClock c(TimeOfDay{23, 59, 30, 6});  // Saturday
    TimeOfDay t = c.time_of_day();
    EXPECT_EQ(t.hour, 23);
    EXPECT_EQ(t.minute, 59);
    // 23:59:30 plus 29 s is 23:59:59, still the old day; the next second wraps the weekday from 6
    // to 0.
    c.advance(29'000);
    EXPECT_EQ(c.time_of_day().minute, 59);
    c.advance(1'000);  // midnight: the next day, a Sunday
    t = c.time_of_day();
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.weekday, 0);

    c.set_time_of_day(TimeOfDay{9, 0, 0, 1});  // counts on from the moment it is set
    EXPECT_EQ(c.time_of_day().hour, 9);
    c.advance(90 * 60'000);
    t = c.time_of_day();
    EXPECT_EQ(t.hour, 10);
    EXPECT_EQ(t.minute, 30);
    EXPECT_EQ(t.weekday, 1);
    c.advance(3LL * 86'400'000);
    EXPECT_EQ(c.time_of_day().weekday, 4);
}

// A date given to the fake clock turns over with midnight, across the end of
// a month and of a year; without one it stays 0.
TEST(FakeClock, DateMovesOnAtMidnight) {
    FakeClock c(TimeOfDay{23, 59, 0, 4, 2026, 12, 31});
    TimeOfDay t = c.time_of_day();
    EXPECT_EQ(t.year * 10000 + t.month * 100 + t.day, 20261231);
    c.advance(60'000);
    t = c.time_of_day();
    EXPECT_EQ(t.year * 10000 + t.month * 100 + t.day, 20270101);
    c.set_time_of_day(TimeOfDay{12, 0, 0, 6, 2028, 2, 28});  // a leap year
    c.advance(86'400'000);
    t = c.time_of_day();
    EXPECT_EQ(t.month * 100 + t.day, 229);

    // 23:59 plus two minutes crosses midnight, so a date would have moved on here.
    FakeClock undated(TimeOfDay{23, 59, 0, 4});
    undated.advance(120'000);
    EXPECT_EQ(undated.time_of_day().year, 0);
}

volatile sig_atomic_t g_caught = 0;
void on_usr1(int) { g_caught = 1; }

TEST(RealWaiter, BlockedSignalsAreDeliveredInsideTheWait) {
    struct sigaction sa = {};
    sa.sa_handler = on_usr1;
    sigaction(SIGUSR1, &sa, nullptr);
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    // The handler is in place before this, and the previous mask is kept in old for the end of the
    // test.
    pthread_sigmask(SIG_BLOCK, &block, &old);

    g_caught = 0;
    raise(SIGUSR1);
    EXPECT_EQ(g_caught, 0);  // blocked: held back
    RealWaiter c;
    c.sleep_ms(1);
    EXPECT_EQ(g_caught, 0);  // a sleep lets nothing in
    // The signal raised above is still pending, so the wait should end with EINTR instead of
    // running its 5 seconds.
    int rc = c.wait(nullptr, 0, 5000);
    // Copied at once, as the checks below may change errno.
    int err = errno;
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(err, EINTR);
    EXPECT_EQ(g_caught, 1);

    sigset_t now;
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    EXPECT_TRUE(sigismember(&now, SIGUSR1));  // still blocked afterwards
    // The mask goes back before the default action does: a SIGUSR1 still pending would then reach
    // the handler instead of ending the test program.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    signal(SIGUSR1, SIG_DFL);
}

TEST(RealClock, WaitSeesReadyDescriptorsAndTimeGoesForward) {
    RealClock c;
    RealWaiter w;
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], "x", 1), 1);
    WaitSlot fd{next_wait_owner(), p[0], POLLIN, 0};
    // The byte was written beforehand, so the wait has something to report at once.
    EXPECT_EQ(w.wait(&fd, 1, -1), 1);
    int64_t a = c.now_ms();
    w.sleep_ms(2);
    EXPECT_GE(c.now_ms(), a);
    TimeOfDay t = c.time_of_day();
    EXPECT_TRUE(t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60);
    EXPECT_TRUE(t.weekday >= 0 && t.weekday < 7);
    EXPECT_TRUE(t.year >= 2000 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31);
    close(p[0]);
    close(p[1]);
}

}  // namespace
