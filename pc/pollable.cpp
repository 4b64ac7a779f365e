#include "pc/pollable.h"

#include <cerrno>

#include "pc/waiter.h"

int wait_on(Waiter &waiter, const Pollable &p, int timeout_ms) {
    WaitSlot slot = p.wait_slot();
    const int n = slot.fd >= 0 ? 1 : 0;
    const int rc = waiter.wait(n ? &slot : nullptr, n, timeout_ms);
    if (rc < 0) return -1;
    return rc > 0 ? slot.revents : 0;
}

int wait_on(Waiter *waiter, WaitSlot &slot, int timeout_ms) {
    if (waiter) {
        const int rc = waiter->wait(&slot, 1, timeout_ms);
        return rc < 0 ? -1 : rc > 0 ? slot.revents : 0;
    }
    int rc, err;
    {
        RealWaiter real;
        rc = real.wait(&slot, 1, timeout_ms);
        err = errno;
    }
    errno = err;  // past the real waiter's closing
    return rc < 0 ? -1 : rc > 0 ? slot.revents : 0;
}
