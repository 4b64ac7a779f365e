// A caller for tests: bytes the test feeds in (optionally at a given time on
// the kit's clock) and every byte the kit sent, kept for decoding.
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "kit/line/line.h"
#include "pc/clock.h"

class ScriptedLine : public Line {
public:
    explicit ScriptedLine(Clock *clock = nullptr) : clock_(clock) {}

    // Input the caller types, available at once or from time `at_ms` on.
    void type(std::string bytes) { script_.emplace_back(-1, std::move(bytes)); }
    void type_at(int64_t at_ms, std::string bytes) { script_.emplace_back(at_ms, std::move(bytes)); }
    // Carrier drops once the script is used up (default: stays up).
    void hang_up_when_done(bool v = true) { drop_when_done_ = v; }
    void drop_carrier() { carrier_ = false; }
    // Carrier drops at time `at_ms` on the kit's clock.
    void drop_carrier_at(int64_t at_ms) { drop_at_ = at_ms; }

    // The far end takes what was sent only from time `at_ms` on: unsent()
    // is not 0 before then (a reader slow to read the last notice).
    void unsent_until(int64_t at_ms) { unsent_until_ = at_ms; }

    const std::string &sent() const { return sent_; }
    // The kit's clock when bytes were last sent, -1 before any.
    int64_t last_sent_at() const { return last_sent_at_; }
    void clear_sent() {
        sent_.clear();
        cleared_ = true;
    }
    // sent() holds every byte sent since the line was made.
    bool sent_is_whole() const { return !cleared_; }
    bool hung_up() const { return hung_up_; }

    int poll_fd() const override { return -1; }
    short poll_events() const override { return 0; }
    void on_ready(short) override {}
    std::string take_input() override;
    bool input_pending() const override;
    // Milliseconds until the next timed input, -1 when none.
    // Milliseconds until the next timed input or a carrier drop set with
    // drop_carrier_at, -1 when none.
    int timeout_ms() const override;
    // What the kit sent, converted to UTF-8 as a real line does once the
    // kit asks for it; the test's responder hears it.
    void send(std::string_view b) override;
    void set_output_utf8(bool on) override { utf8_ = on; }
    bool output_utf8() const { return utf8_; }
    // Called with every send (as the caller's terminal receives it); what it
    // returns is the terminal's answer, typed `answer_after_ms` later.
    void respond_with(std::function<std::string(std::string_view)> responder, int64_t answer_after_ms = 0) {
        responder_ = std::move(responder);
        answer_after_ = answer_after_ms;
    }
    // A CP437 BBS terminal's answer to the kit's question what it is: the
    // cursor's position only ("é" sent as two bytes showed as two
    // characters: column 3), no device attributes.
    static std::string cp437_terminal(std::string_view sent);
    void flush(int) override {}
    size_t unsent() const override;
    bool carrier() const override;
    void hangup() override { hung_up_ = true; carrier_ = false; }

private:
    bool ready(const std::pair<int64_t, std::string> &e) const;
    Clock *clock_;
    std::deque<std::pair<int64_t, std::string>> script_;
    std::string sent_;
    bool carrier_ = true, drop_when_done_ = false, hung_up_ = false, cleared_ = false;
    int64_t drop_at_ = -1;
    int64_t unsent_until_ = -1;
    int64_t last_sent_at_ = -1;
    bool utf8_ = false;
    std::function<std::string(std::string_view)> responder_;
    int64_t answer_after_ = 0;
};
