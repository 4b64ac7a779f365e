// Time for the kit and the PC services: a monotonic clock in milliseconds,
// the wall-clock time of day, a blocking wait, and the kernel's poll. A fake
// for tests advances its time instead of sleeping.
#pragma once
#include <cstdint>
#include <climits>
#include <poll.h>

struct TimeOfDay {
    int hour = 0, minute = 0, second = 0;
    int weekday = 0;  // 0 Sunday .. 6 Saturday
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t now_ms() = 0;
    virtual TimeOfDay time_of_day() = 0;
    virtual void sleep_ms(int ms) = 0;
    // poll() over fds with a timeout (-1 forever). Signals are let through
    // only here (the real clock uses ppoll with an empty mask).
    virtual int poll(struct pollfd *fds, int n, int timeout_ms) = 0;

    // When a poll that was allowed to block last returned (now_ms() time).
    int64_t woke_at_ms() const { return woke_at_; }

protected:
    int64_t woke_at_ = INT64_MIN / 2;
};

class RealClock : public Clock {
public:
    int64_t now_ms() override;
    TimeOfDay time_of_day() override;
    void sleep_ms(int ms) override;
    int poll(struct pollfd *fds, int n, int timeout_ms) override;
};

// Starts at `start_ms` with the given time of day; sleep and poll time-outs
// advance it at once (poll still looks at real descriptors without waiting).
class FakeClock : public Clock {
public:
    explicit FakeClock(TimeOfDay tod = {12, 0, 0, 2}) : tod_(tod) {}
    int64_t now_ms() override { return now_; }
    TimeOfDay time_of_day() override;
    void sleep_ms(int ms) override { advance(ms); }
    int poll(struct pollfd *fds, int n, int timeout_ms) override;
    void advance(int64_t ms) { now_ += ms; }
    void set_time_of_day(TimeOfDay t) { tod_ = t; tod_base_ = now_; }

private:
    int64_t now_ = 0;
    TimeOfDay tod_;
    int64_t tod_base_ = 0;
};
