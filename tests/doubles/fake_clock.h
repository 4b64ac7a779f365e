// A clock for tests: fake time that moves only when told, or when its fake
// waiter (tests/doubles/fake_waiter.h) would wait.
#pragma once
#include "pc/clock.h"

// Starts at 0 with the given time of day. A date, when given, moves on with
// the days that pass.
class FakeClock : public Clock {
public:
    explicit FakeClock(TimeOfDay tod = {12, 0, 0, 2}) : tod_(tod) {}
    int64_t now_ms() override { return now_; }
    TimeOfDay time_of_day() override;
    void advance(int64_t ms) { now_ += ms; }
    void set_time_of_day(TimeOfDay t) { tod_ = t; tod_base_ = now_; }

private:
    int64_t now_ = 0;
    TimeOfDay tod_;
    int64_t tod_base_ = 0;
};
