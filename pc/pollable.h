// What the door's one event loop waits on, the same for the caller's line
// and the sysop's console: a descriptor with the events wanted now, what to
// do when it is ready, and when it needs a look without it. The waiting
// itself is the Waiter's (over the wait set); the time-outs come from each
// one's timeout_ms().
#pragma once
#include <cstdint>

#include "pc/wait_set.h"

class Waiter;

class Pollable {
public:
    virtual ~Pollable() = default;

    // The descriptor and the events wanted now (POLLIN, and POLLOUT while
    // output waits); -1 when there is nothing to wait on. While not -1 it
    // is the same descriptor for the object's whole life: the wait set
    // keeps it registered.
    virtual int poll_fd() const = 0;
    virtual short poll_events() const = 0;
    // Called with what the wait reported (also 0: a chance to act without
    // blocking).
    virtual void on_ready(short revents) = 0;
    // Milliseconds until it has something to do without its descriptor
    // becoming ready, -1 when nothing is due.
    virtual int timeout_ms() const { return -1; }

    // Tells this object from any other in the wait set.
    uint64_t wait_owner() const { return wait_owner_; }
    // Its slot in a wait.
    WaitSlot wait_slot() const { return WaitSlot{wait_owner_, poll_fd(), poll_events(), 0}; }

private:
    uint64_t wait_owner_ = next_wait_owner();
};

// Waits through `waiter` for `p`'s descriptor (for the time alone when it
// has none), at most `timeout_ms` (-1: no limit): the events it reported, 0
// when the time ran out, -1 when the wait failed (EINTR: a signal came in).
int wait_on(Waiter &waiter, const Pollable &p, int timeout_ms);
// The same for `slot` alone, through a real waiter made for it when
// `waiter` is null (its time is then the monotonic clock's).
int wait_on(Waiter *waiter, WaitSlot &slot, int timeout_ms);
