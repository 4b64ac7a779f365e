#include "tests/doubles/scripted_line.h"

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
    if (script_.empty()) return -1;
    if (ready(script_.front())) return 0;
    return static_cast<int>(script_.front().first - clock_->now_ms());
}

bool ScriptedLine::carrier() const {
    if (!carrier_) return false;
    return !(drop_when_done_ && script_.empty());
}
