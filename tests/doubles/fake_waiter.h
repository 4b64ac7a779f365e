// A waiter for tests: sleeps and the time-outs of waits advance its fake
// clock at once; a wait still looks at the real descriptors, without
// waiting.
#pragma once
#include "pc/waiter.h"
#include "tests/doubles/fake_clock.h"

class FakeWaiter : public Waiter {
public:
    explicit FakeWaiter(FakeClock &clock) : clock_(clock) {}
    void sleep_ms(int ms) override;
    int wait(WaitSlot *slots, int n, int timeout_ms) override;
    // Waits that were allowed to block: the times a real door would sleep
    // and wake.
    int waits() const { return waits_; }
    FakeClock &clock() { return clock_; }

private:
    FakeClock &clock_;
    int waits_ = 0;
};
