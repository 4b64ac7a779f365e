/*
 * Reads the system's clocks; monotonic time is cut down to whole milliseconds, so 2 s and 1999999
 * ns give 2001.
 */
#include "pc/clock.h"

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
    // struct tm counts years from 1900 and months from 0, hence the additions.
    return TimeOfDay{tm.tm_hour,        tm.tm_min,      tm.tm_sec, tm.tm_wday,
                     tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}
