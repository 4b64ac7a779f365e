#include "pc/pollable.h"

#include "pc/clock.h"

int wait_on(Clock &clock, const Pollable &p, int timeout_ms) {
    WaitSlot slot = p.wait_slot();
    const int n = slot.fd >= 0 ? 1 : 0;
    const int rc = clock.wait(n ? &slot : nullptr, n, timeout_ms);
    if (rc < 0) return -1;
    return rc > 0 ? slot.revents : 0;
}
