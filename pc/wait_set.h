// The real waiter's one wait (the kernel's, a delay's and the others of
// pc/waiter.h): the descriptors it waits on stay registered with the system
// (epoll) from one wait to the next, and its deadline sits on a timer that
// is set again only when a wait needs an earlier one. One wait is then a
// single call that sets nothing up, where poll() registers every descriptor
// and arms a timer afresh each time: a keystroke reaches the door's code
// sooner. A wait over other descriptors than the one before (a delay
// watches the line alone) registers them afresh.
#pragma once
#include <csignal>
#include <cstdint>

// One descriptor to wait on, as a pollfd with its owner: the line or
// console object it belongs to, by a number no other object of the process
// gets (a new object may be given an old one's descriptor number).
struct WaitSlot {
    uint64_t owner = 0;
    int fd = -1;
    short events = 0;
    short revents = 0;
    // A signalfd: the signals it is for come through it, so the wait keeps
    // the signal mask as it is instead of letting them in.
    bool signals = false;
};

uint64_t next_wait_owner();

class WaitSet {
public:
    static constexpr int kMaxSlots = 4;

    WaitSet() = default;
    ~WaitSet();
    WaitSet(const WaitSet &) = delete;
    WaitSet &operator=(const WaitSet &) = delete;

    // As ppoll() over `slots`: the number of slots with revents, 0 once the
    // monotonic clock (monotonic_ms()) reaches `deadline_ms` (-1: no
    // deadline; at or before now: look without waiting), -1 with errno
    // (EINTR when a signal came). `mask` is the signal mask while waiting,
    // unless a slot brings the signals.
    // `now_ms` is the clock the deadline was made from (-1: read it here).
    int wait(WaitSlot *slots, int n, int64_t deadline_ms, const sigset_t *mask, int64_t now_ms = -1);

private:
    struct Registered {
        uint64_t owner = 0;
        int fd = -1;
        short events = 0;
    };
    // Brings the registrations in line with `slots`; false when the system
    // will not watch one of them (a regular file, say): then ppoll() waits.
    bool sync(const WaitSlot *slots, int n);
    bool rebuild(const WaitSlot *slots, int n);
    void close_all();
    // The timer rings at `deadline_ms` or sooner.
    bool arm(int64_t deadline_ms);
    int poll_instead(WaitSlot *slots, int n, int64_t deadline_ms, const sigset_t *mask);

    int ep_ = -1;
    int timer_ = -1;
    int count_ = -1;               // slots registered; -1 before the first wait
    bool usable_ = false;          // every slot is registered
    Registered reg_[kMaxSlots];
    int64_t armed_ = -1;           // the timer's deadline, -1 when it is off
};
