#include "tests/doubles/fake_waiter.h"

#include <cerrno>
#include <poll.h>

void FakeWaiter::sleep_ms(int ms) {
    clock_.advance(ms);
    woke_at_ = clock_.now_ms();
}

int FakeWaiter::wait(WaitSlot *slots, int n, int timeout_ms) {
    if (n < 0 || n > WaitSet::kMaxSlots) {
        errno = EINVAL;
        return -1;
    }
    struct pollfd fds[WaitSet::kMaxSlots];
    for (int i = 0; i < n; ++i) fds[i] = pollfd{slots[i].fd, slots[i].events, 0};
    int rc = ::poll(n ? fds : nullptr, static_cast<nfds_t>(n), 0);
    for (int i = 0; i < n; ++i) slots[i].revents = rc > 0 ? fds[i].revents : 0;
    if (rc == 0) {
        // Nothing ready: the time-out passes at once. Waiting for ever moves
        // time on by a second so timers that count fake time still come due.
        clock_.advance(timeout_ms >= 0 ? timeout_ms : 1000);
    }
    if (timeout_ms != 0) {
        woke_at_ = clock_.now_ms();
        ++waits_;
    }
    return rc;
}
