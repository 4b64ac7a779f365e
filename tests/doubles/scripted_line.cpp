/*
 * Plays the caller's side of a line from a script of input and keeps what was sent. Sent bytes
 * also go to the responder, whose answer joins the script; take_input then drains the entries that
 * are due. Carrier and time-outs are worked out afresh from the clock on each call.
 */
#include "tests/doubles/scripted_line.h"

#include <algorithm>

#include "term/cp437.h"

std::string ScriptedLine::cp437_terminal(std::string_view sent) {
    return sent.find("\x1b[6n") != std::string_view::npos ? "\x1b[1;3R" : "";
}

void ScriptedLine::send(std::string_view b) {
    std::string converted;
    if (utf8_) {
        converted = cp437_to_utf8(b);
        b = converted;
    }
    sent_.append(b);
    if (clock_ && !b.empty()) last_sent_at_ = clock_->now_ms();
    if (!responder_) return;
    std::string answer = responder_(b);
    if (answer.empty()) return;
    // In time order among what is scripted: the answer comes after the
    // keys due before it.
    const int64_t at = (clock_ ? clock_->now_ms() : 0) + answer_after_;
    // An answer due at 500 goes behind entries due at once or by 500 and before one due at 700;
    // take_input stops at the first entry not yet due, so the order matters.
    auto it = script_.begin();
    while (it != script_.end() && (it->first < 0 || it->first <= at)) ++it;
    script_.insert(it, {at, std::move(answer)});
}

bool ScriptedLine::ready(const std::pair<int64_t, std::string> &e) const {
    return e.first < 0 || (clock_ && clock_->now_ms() >= e.first);
}

std::string ScriptedLine::take_input() {
    std::string out;
    while (!script_.empty() && ready(script_.front())) {
        out += script_.front().second;
        script_.pop_front();
    }
    return out;
}

bool ScriptedLine::input_pending() const { return !script_.empty() && ready(script_.front()); }

int ScriptedLine::timeout_ms() const {
    int64_t next = -1;
    if (!script_.empty())
        next = ready(script_.front()) ? 0 : script_.front().first - clock_->now_ms();
    if (drop_at_ >= 0 && clock_ && carrier()) {
        int64_t drop = std::max<int64_t>(0, drop_at_ - clock_->now_ms());
        // The nearer event wins: input due in 800 ms and a drop in 300 ms give 300.
        if (next < 0 || drop < next) next = drop;
    }
    return static_cast<int>(next);
}

bool ScriptedLine::carrier() const {
    if (!carrier_) return false;
    if (drop_at_ >= 0 && clock_ && clock_->now_ms() >= drop_at_) return false;
    return !(drop_when_done_ && script_.empty());
}

size_t ScriptedLine::unsent() const {
    if (!carrier() || sent_.empty() || unsent_until_ < 0 || !clock_) return 0;
    return clock_->now_ms() < unsent_until_ ? 1 : 0;
}
