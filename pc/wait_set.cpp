#include "pc/wait_set.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "pc/clock.h"

namespace {
// The timer's events carry this in place of a slot's index.
constexpr uint32_t kTimerTag = 0xFFFFFFFFu;
constexpr uint32_t kWanted = EPOLLIN | EPOLLPRI | EPOLLOUT | EPOLLRDHUP;

// Slot `i` as epoll registers it: its events, and its index to find it by.
epoll_event registration(const WaitSlot &slot, int i) {
    epoll_event ev{};
    ev.events = static_cast<uint32_t>(slot.events) & kWanted;
    ev.data.u32 = static_cast<uint32_t>(i);
    return ev;
}

timespec timespec_of(int64_t ms) {
    if (ms < 0) ms = 0;
    return timespec{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
}
}  // namespace

uint64_t next_wait_owner() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

WaitSet::~WaitSet() { close_all(); }

void WaitSet::close_all() {
    if (ep_ >= 0) close(ep_);
    if (timer_ >= 0) close(timer_);
    ep_ = timer_ = -1;
    armed_ = -1;
    count_ = -1;
    usable_ = false;
}

bool WaitSet::rebuild(const WaitSlot *slots, int n) {
    // A new set, never the old one edited: a descriptor closed meanwhile
    // may still be registered there under its old file, and one reused
    // under its number is not.
    if (ep_ >= 0) close(ep_);
    ep_ = epoll_create1(EPOLL_CLOEXEC);
    count_ = n;
    for (int i = 0; i < n; ++i) reg_[i] = Registered{slots[i].owner, slots[i].fd, slots[i].events};
    if (ep_ < 0) return false;
    if (timer_ < 0) {
        timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        armed_ = -1;
        if (timer_ < 0) return false;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u32 = kTimerTag;
    if (epoll_ctl(ep_, EPOLL_CTL_ADD, timer_, &ev) != 0) return false;
    for (int i = 0; i < n; ++i) {
        ev = registration(slots[i], i);
        if (epoll_ctl(ep_, EPOLL_CTL_ADD, slots[i].fd, &ev) != 0) return false;
    }
    return true;
}

bool WaitSet::sync(const WaitSlot *slots, int n) {
    bool same = n == count_;
    for (int i = 0; same && i < n; ++i) same = reg_[i].owner == slots[i].owner && reg_[i].fd == slots[i].fd;
    if (!same) {
        usable_ = rebuild(slots, n);
        return usable_;
    }
    if (!usable_) return false;
    for (int i = 0; i < n; ++i) {
        if (reg_[i].events == slots[i].events) continue;
        epoll_event ev = registration(slots[i], i);
        if (epoll_ctl(ep_, EPOLL_CTL_MOD, slots[i].fd, &ev) != 0) {
            usable_ = false;
            return false;
        }
        reg_[i].events = slots[i].events;
    }
    return true;
}

bool WaitSet::arm(int64_t deadline_ms) {
    itimerspec when{};
    when.it_value = timespec_of(deadline_ms);
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;  // zero disarms
    if (timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr) != 0) return false;
    armed_ = deadline_ms;
    return true;
}

int WaitSet::poll_instead(WaitSlot *slots, int n, int64_t deadline_ms, const sigset_t *mask) {
    pollfd fds[kMaxSlots];
    for (int i = 0; i < n; ++i) fds[i] = pollfd{slots[i].fd, slots[i].events, 0};
    timespec left, *tp = nullptr;
    if (deadline_ms >= 0) {
        left = timespec_of(deadline_ms - monotonic_ms());
        tp = &left;
    }
    int rc = ::ppoll(n ? fds : nullptr, static_cast<nfds_t>(n), tp, mask);
    for (int i = 0; i < n; ++i) slots[i].revents = rc > 0 ? fds[i].revents : 0;
    return rc;
}

int WaitSet::wait(WaitSlot *slots, int n, int64_t deadline_ms, const sigset_t *mask, int64_t now_ms) {
    if (n < 0 || n > kMaxSlots) {
        errno = EINVAL;
        return -1;
    }
    for (int i = 0; i < n; ++i) slots[i].revents = 0;
    if (!sync(slots, n)) return poll_instead(slots, n, deadline_ms, mask);

    // Switching the signal mask in and out costs each wait; signals that
    // come through a descriptor need no switch.
    for (int i = 0; i < n; ++i)
        if (slots[i].signals) mask = nullptr;
    epoll_event got[kMaxSlots + 1];
    for (;;) {
        int timeout = -1;
        if (deadline_ms >= 0) {
            const int64_t now = now_ms >= 0 ? now_ms : monotonic_ms();
            now_ms = -1;  // a second round reads the clock again
            if (now >= deadline_ms) {
                timeout = 0;
            } else if (armed_ < 0 || armed_ > deadline_ms) {
                // A later deadline keeps the timer as it is: it rings early
                // once and is set then. Keys push the inactivity deadline on
                // all the time, and that costs nothing per key.
                if (!arm(deadline_ms)) return poll_instead(slots, n, deadline_ms, mask);
            }
        }
        int rc = epoll_pwait(ep_, got, n + 1, timeout, mask);
        if (rc < 0) return -1;
        int ready = 0;
        bool rang = false;
        for (int j = 0; j < rc; ++j) {
            if (got[j].data.u32 == kTimerTag) {
                rang = true;
                continue;
            }
            WaitSlot &s = slots[got[j].data.u32];
            if (s.revents == 0) ++ready;
            s.revents = static_cast<short>(s.revents | (got[j].events & 0xFFFF));
        }
        if (rang) {
            uint64_t ticks;
            ssize_t ignored = read(timer_, &ticks, sizeof ticks);
            (void)ignored;
            armed_ = -1;
        }
        if (ready > 0 || timeout == 0) return ready;
        if (deadline_ms >= 0 && monotonic_ms() >= deadline_ms) return 0;
        // Only a timer set for an earlier deadline rang: wait on.
    }
}
