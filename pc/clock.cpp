#include "pc/clock.h"

#include <cerrno>
#include <csignal>
#include <ctime>

namespace {

int64_t monotonic_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

int64_t RealClock::now_ms() { return monotonic_ms(); }

TimeOfDay RealClock::time_of_day() {
    time_t t = time(nullptr);
    struct tm tm;
    localtime_r(&t, &tm);
    return TimeOfDay{tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday};
}

void RealClock::sleep_ms(int ms) {
    if (ms <= 0) return;
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    // Signals are blocked outside poll(); should one get through, sleep on.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

int RealClock::poll(struct pollfd *fds, int n, int timeout_ms) {
    struct timespec ts, *tp = nullptr;
    if (timeout_ms >= 0) {
        ts.tv_sec = timeout_ms / 1000;
        ts.tv_nsec = (timeout_ms % 1000) * 1000000L;
        tp = &ts;
    }
    // The one place blocked signals are let in.
    sigset_t none;
    sigemptyset(&none);
    int rc = ::ppoll(fds, static_cast<nfds_t>(n), tp, &none);
    if (timeout_ms != 0) woke_at_ = now_ms();
    return rc;
}

TimeOfDay FakeClock::time_of_day() {
    int64_t secs = tod_.hour * 3600LL + tod_.minute * 60LL + tod_.second + (now_ - tod_base_) / 1000;
    int64_t days = secs / 86400;
    secs %= 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    int weekday = static_cast<int>(((tod_.weekday + days) % 7 + 7) % 7);
    return TimeOfDay{static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                     static_cast<int>(secs % 60), weekday};
}

int FakeClock::poll(struct pollfd *fds, int n, int timeout_ms) {
    int rc = ::poll(fds, static_cast<nfds_t>(n), 0);
    if (rc == 0) {
        // Nothing ready: the time-out passes at once. Waiting for ever moves
        // time on by a second so timers that count fake time still come due.
        advance(timeout_ms >= 0 ? timeout_ms : 1000);
    }
    if (timeout_ms != 0) woke_at_ = now_;
    return rc;
}
