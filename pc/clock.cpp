#include "pc/clock.h"

#include <cerrno>
#include <csignal>
#include <ctime>

int64_t monotonic_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t RealClock::now_ms() { return monotonic_ms(); }

int64_t RealClock::coarse_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

TimeOfDay RealClock::time_of_day() {
    time_t t = time(nullptr);
    struct tm tm;
    localtime_r(&t, &tm);
    return TimeOfDay{tm.tm_hour,        tm.tm_min,      tm.tm_sec, tm.tm_wday,
                     tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

void RealClock::sleep_ms(int ms) {
    if (ms <= 0) return;
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    // Should a signal get through, sleep on.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    woke_at_ = now_ms();
}

int RealClock::wait(WaitSlot *slots, int n, int timeout_ms) {
    if (!waits_) waits_ = std::make_unique<WaitSet>();
    // The blocked signals are let in for the length of the wait.
    sigset_t none;
    sigemptyset(&none);
    const int64_t now = timeout_ms < 0 ? -1 : now_ms();
    int rc = waits_->wait(slots, n, timeout_ms < 0 ? -1 : now + timeout_ms, &none, now);
    if (timeout_ms != 0) woke_at_ = now_ms();
    return rc;
}
