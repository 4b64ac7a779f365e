// A speaker for tests: records every tone change with the clock's time.
#pragma once
#include <cstdint>
#include <vector>

#include "pc/clock.h"
#include "pc/speaker.h"

// Both tone() and off() add to the record and update the current pitch, so a test can check the
// order of changes and what is still sounding at the end.
class FakeSpeaker : public Speaker {
public:
    struct Event {
        int64_t at_ms;
        int hz;  // 0 = off
    };
    explicit FakeSpeaker(Clock *clock = nullptr) : clock_(clock) {}
    void tone(int hz) override { events_.push_back({clock_ ? clock_->now_ms() : 0, hz}); sounding_ = hz; }
    void off() override { events_.push_back({clock_ ? clock_->now_ms() : 0, 0}); sounding_ = 0; }
    const char *name() const override { return "test"; }
    const std::vector<Event> &events() const { return events_; }
    int sounding() const { return sounding_; }

private:
    // Not owned; without a clock each event is stamped 0.
    Clock *clock_;
    std::vector<Event> events_;
    int sounding_ = 0;
};
