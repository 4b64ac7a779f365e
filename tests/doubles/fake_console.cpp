/*
 * Replays scripted keys in the order they were queued: the front key alone decides the time-out
 * and whether a key is waiting, and read_key takes it off once it is due.
 */
#include "tests/doubles/fake_console.h"

#include "term/screen.h"

FakeConsole::FakeConsole(Clock *clock)
    : clock_(clock), shown_(std::make_unique<Screen>()), status_row_(std::make_unique<Screen>()) {}

FakeConsole::~FakeConsole() = default;

void FakeConsole::show(const Screen &s, const Screen *status_row) {
    *shown_ = s;
    if (status_row) *status_row_ = *status_row;
    ++shows_;
}

int FakeConsole::timeout_ms() const {
    if (keys_.empty()) return -1;
    // A negative time marks a key pressed at once, due whatever the clock says.
    if (keys_.front().first < 0 || !clock_) return 0;
    int64_t d = keys_.front().first - clock_->now_ms();
    return d < 0 ? 0 : static_cast<int>(d);
}

bool FakeConsole::key_waiting() {
    if (keys_.empty()) return false;
    return keys_.front().first < 0 || (clock_ && clock_->now_ms() >= keys_.front().first);
}

uint16_t FakeConsole::read_key() {
    if (!key_waiting()) return 0;
    uint16_t k = keys_.front().second;
    keys_.pop_front();
    return k;
}
