// Time for the kit and the PC services: a monotonic clock in milliseconds
// and the wall-clock time of day. Waiting is the Waiter's (pc/waiter.h); a
// fake clock in the tests moves only when told, or when its fake waiter
// would wait.
#pragma once
#include <cstdint>

struct TimeOfDay {
    int hour = 0, minute = 0, second = 0;
    int weekday = 0;  // 0 Sunday .. 6 Saturday
    int year = 0, month = 0, day = 0;  // the date; 0 when a fake clock has none
};

// The system's monotonic clock in milliseconds: the real clock's time, the
// real waiter's and the wait set's deadlines.
int64_t monotonic_ms();

class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t now_ms() = 0;
    // now_ms() to within a few milliseconds (a clock tick of the system),
    // cheap enough for every pass of a busy loop.
    virtual int64_t coarse_ms() { return now_ms(); }
    virtual TimeOfDay time_of_day() = 0;
};

class RealClock : public Clock {
public:
    int64_t now_ms() override;
    int64_t coarse_ms() override;
    TimeOfDay time_of_day() override;
};
