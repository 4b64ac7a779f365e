#include "pc/waiter.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include "pc/clock.h"

void RealWaiter::sleep_ms(int ms) {
    if (ms <= 0) return;
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    // Should a signal get through, sleep on.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    woke_at_ = monotonic_ms();
}

int RealWaiter::wait(WaitSlot *slots, int n, int timeout_ms) {
    if (!waits_) waits_ = std::make_unique<WaitSet>();
    // The blocked signals are let in for the length of the wait.
    sigset_t none;
    sigemptyset(&none);
    const int64_t now = timeout_ms < 0 ? -1 : monotonic_ms();
    int rc = waits_->wait(slots, n, timeout_ms < 0 ? -1 : now + timeout_ms, &none, now);
    if (timeout_ms != 0) woke_at_ = monotonic_ms();
    return rc;
}
