// Time for the kit and the PC services: a monotonic clock in milliseconds,
// the wall-clock time of day, a sleep, and the one wait on descriptors (the
// wait set's) that the kernel, a delay, the caller's last output at the
// end, the caller's terminal probe, the BIOS keyboard and the console
// socket's take-over share; a fake clock makes their time pass at once.
// A few waits of their own stay outside it: a line's and a
// terminal's output drained as they close, a TCP line's connect, the
// sysop's shell, the name prompt before the kit starts.
#pragma once
#include <cstdint>
#include <climits>
#include <memory>

#include "pc/wait_set.h"

struct TimeOfDay {
    int hour = 0, minute = 0, second = 0;
    int weekday = 0;  // 0 Sunday .. 6 Saturday
    int year = 0, month = 0, day = 0;  // the date; 0 when a fake clock has none
};

// The system's monotonic clock in milliseconds: the real clock's time and
// the deadlines of the waits that never take a fake clock.
int64_t monotonic_ms();

class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t now_ms() = 0;
    // now_ms() to within a few milliseconds (a clock tick of the system),
    // cheap enough for every pass of a busy loop.
    virtual int64_t coarse_ms() { return now_ms(); }
    virtual TimeOfDay time_of_day() = 0;
    // Sleeps; the blocked signals stay blocked.
    virtual void sleep_ms(int ms) = 0;
    // As poll() over `slots` (at most WaitSet::kMaxSlots, none: the time
    // alone) with a time-out (-1 forever), their revents set: the number
    // ready, 0 when the time ran out, -1 with errno. The real clock lets the
    // blocked signals in while it waits (EINTR), unless a slot brings them
    // through a signalfd.
    virtual int wait(WaitSlot *slots, int n, int timeout_ms) = 0;

    // When a wait that was allowed to block, or a sleep, last returned
    // (now_ms() time): time spent waiting is not busy time.
    int64_t woke_at_ms() const { return woke_at_; }

protected:
    int64_t woke_at_ = INT64_MIN / 2;
};

class RealClock : public Clock {
public:
    int64_t now_ms() override;
    int64_t coarse_ms() override;
    TimeOfDay time_of_day() override;
    void sleep_ms(int ms) override;
    int wait(WaitSlot *slots, int n, int timeout_ms) override;

private:
    std::unique_ptr<WaitSet> waits_;
};
