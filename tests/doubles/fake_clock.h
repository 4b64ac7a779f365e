// A clock for tests: fake time that moves only when told or when the kit
// would wait.
#pragma once
#include "pc/clock.h"

// Starts at `start_ms` with the given time of day; sleeps and the time-outs
// of waits advance it at once (a wait still looks at the real descriptors,
// without waiting).
// A date, when given, moves on with the days that pass.
class FakeClock : public Clock {
public:
    explicit FakeClock(TimeOfDay tod = {12, 0, 0, 2}) : tod_(tod) {}
    int64_t now_ms() override { return now_; }
    TimeOfDay time_of_day() override;
    void sleep_ms(int ms) override {
        advance(ms);
        woke_at_ = now_;
    }
    int wait(WaitSlot *slots, int n, int timeout_ms) override;
    void advance(int64_t ms) { now_ += ms; }
    // Waits that were allowed to block: the times a real door would sleep
    // and wake.
    int waits() const { return waits_; }
    void set_time_of_day(TimeOfDay t) { tod_ = t; tod_base_ = now_; }

private:
    int64_t now_ = 0;
    int waits_ = 0;
    TimeOfDay tod_;
    int64_t tod_base_ = 0;
};
