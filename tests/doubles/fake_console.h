// A sysop's console for tests: keys the test presses (at once or at a time
// on the kit's clock), bells counted, the last screen shown kept.
#pragma once
#include <deque>
#include <memory>
#include <utility>

#include "pc/clock.h"
#include "pc/console.h"

// Held out of line: a test that never looks at the screen builds without
// the screen model.
class Screen;

class FakeConsole : public Console {
public:
    explicit FakeConsole(Clock *clock = nullptr);
    ~FakeConsole() override;

    void press(uint16_t code) { keys_.emplace_back(-1, code); }
    void press_at(int64_t at_ms, uint16_t code) { keys_.emplace_back(at_ms, code); }
    // Plain characters as the sysop types them (BIOS codes with scan 0).
    void type(const char *text) {
        for (; *text; ++text) press(static_cast<uint8_t>(*text));
    }

    int poll_fd() const override { return -1; }
    short poll_events() const override { return 0; }
    void on_ready(short) override {}
    int timeout_ms() const override;
    bool key_waiting() override;
    uint16_t read_key() override;
    void show(const Screen &s, const Screen *status_row = nullptr) override;
    void bell() override { ++bells_; }
    void suspend() override { ++suspends_; }
    void resume() override { ++resumes_; }
    void restore() override { ++restores_; }

    const Screen &shown() const { return *shown_; }
    // The one-row status given with the last frame (its row 24).
    const Screen &status_row() const { return *status_row_; }
    int bells() const { return bells_; }
    int suspends() const { return suspends_; }
    int restores() const { return restores_; }
    size_t keys_left() const { return keys_.size(); }

private:
    Clock *clock_;
    std::deque<std::pair<int64_t, uint16_t>> keys_;
    std::unique_ptr<Screen> shown_;
    std::unique_ptr<Screen> status_row_;
    int shows_ = 0, bells_ = 0, suspends_ = 0, resumes_ = 0, restores_ = 0;
};
