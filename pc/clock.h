// Time for the kit and the PC services: a monotonic clock in milliseconds,
// the wall-clock time of day, a blocking wait, poll() and the kernel's wait.
#pragma once
#include <cstdint>
#include <climits>
#include <memory>
#include <poll.h>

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
    virtual void sleep_ms(int ms) = 0;
    // poll() over fds with a timeout (-1 forever). Signals are let through
    // only here and in wait() (the real clock unblocks them while it waits,
    // unless they come through a signalfd among the slots).
    virtual int poll(struct pollfd *fds, int n, int timeout_ms) = 0;
    // The kernel's wait, over the same descriptors wait after wait: as
    // poll() over `slots` (at most WaitSet::kMaxSlots), their revents set.
    virtual int wait(WaitSlot *slots, int n, int timeout_ms);

    // When a poll or wait that was allowed to block, or a sleep, last returned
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
    int poll(struct pollfd *fds, int n, int timeout_ms) override;
    int wait(WaitSlot *slots, int n, int timeout_ms) override;

private:
    std::unique_ptr<WaitSet> waits_;
};
