// The one wait of the kit and the PC services: on descriptors (the wait
// set's) for the kernel, a delay, the caller's last output at the end, the
// caller's terminal probe, the BIOS keyboard, the console socket's
// take-over, the output drained as a line or a terminal closes and the
// name prompt's output, and the plain sleep. The time itself is the Clock's; a fake waiter in the tests
// moves a fake clock on instead of waiting.
#pragma once
#include <climits>
#include <cstdint>
#include <memory>

#include "pc/wait_set.h"

class Waiter {
public:
    virtual ~Waiter() = default;
    // Sleeps; the blocked signals stay blocked.
    virtual void sleep_ms(int ms) = 0;
    // As poll() over `slots` (at most WaitSet::kMaxSlots, none: the time
    // alone) with a time-out (-1 forever), their revents set: the number
    // ready, 0 when the time ran out, -1 with errno. The real waiter lets the
    // blocked signals in while it waits (EINTR), unless a slot brings them
    // through a signalfd.
    virtual int wait(WaitSlot *slots, int n, int timeout_ms) = 0;

    // When a wait that was allowed to block, or a sleep, last returned (in
    // the time of the clock that goes with this waiter): time spent waiting
    // is not busy time.
    int64_t woke_at_ms() const { return woke_at_; }

protected:
    int64_t woke_at_ = INT64_MIN / 2;
};

// Over the wait set, in the time of RealClock (monotonic_ms()).
class RealWaiter : public Waiter {
public:
    void sleep_ms(int ms) override;
    int wait(WaitSlot *slots, int n, int timeout_ms) override;

private:
    std::unique_ptr<WaitSet> waits_;  // made at the first wait
};
