/*
 * Works out the time of day from the set start time plus the fake milliseconds passed since then,
 * carrying whole days into the weekday and the date.
 */
#include "tests/doubles/fake_clock.h"

#include <ctime>

TimeOfDay FakeClock::time_of_day() {
    int64_t secs = tod_.hour * 3600LL + tod_.minute * 60LL + tod_.second + (now_ - tod_base_) / 1000;
    int64_t days = secs / 86400;
    secs %= 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    TimeOfDay t{static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                static_cast<int>(secs % 60), static_cast<int>(((tod_.weekday + days) % 7 + 7) % 7)};
    if (tod_.year != 0) {
        // The calendar's own arithmetic: noon of the start day plus the days.
        struct tm tm {};
        tm.tm_year = tod_.year - 1900;
        tm.tm_mon = tod_.month - 1;
        // timegm normalises a day past the month's end: January 31 plus one day goes in as 32 and
        // comes back as February 1.
        tm.tm_mday = tod_.day + static_cast<int>(days);
        tm.tm_hour = 12;
        time_t when = timegm(&tm);
        gmtime_r(&when, &tm);
        t.year = tm.tm_year + 1900;
        t.month = tm.tm_mon + 1;
        t.day = tm.tm_mday;
    }
    return t;
}
