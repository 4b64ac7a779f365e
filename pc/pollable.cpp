#include "pc/pollable.h"

#include "pc/waiter.h"

int wait_on(Waiter &waiter, const Pollable &p, int timeout_ms) {
    WaitSlot slot = p.wait_slot();
    const int n = slot.fd >= 0 ? 1 : 0;
    const int rc = waiter.wait(n ? &slot : nullptr, n, timeout_ms);
    if (rc < 0) return -1;
    return rc > 0 ? slot.revents : 0;
}
