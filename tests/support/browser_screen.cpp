/*
 * Replays "screen" messages into a fixed grid of code points and attributes, which the text
 * helpers then turn back into UTF-8 for searching and printing.
 */
#include "tests/support/browser_screen.h"

#include <algorithm>

#include "term/cp437.h"

BrowserScreen::BrowserScreen() {
    for (auto &row : ch) std::fill(std::begin(row), std::end(row), U' ');
    for (auto &row : attr) std::fill(std::begin(row), std::end(row), -1);
}

int BrowserScreen::apply(const nlohmann::json &m) {
    // Messages of another kind are turned away before any cell is touched.
    if (!m.is_object() || m.value("t", "") != "screen" || !m["runs"].is_array()) return -1;
    int cells = 0;
    for (const auto &run : m["runs"]) {
        if (!run.is_array() || run.size() != 4) return -1;
        int r = run[0], c = run[1], a = run[3];
        if (r < 0 || r >= kRows || c < 0) return -1;
        // A fresh decoder for each run, so a character's bytes cannot continue from one run into
        // the next.
        Utf8Decoder d;
        for (char b : run[2].get<std::string>()) {
            char32_t cps[2];
            int n = d.feed(static_cast<uint8_t>(b), cps);
            for (int i = 0; i < n; ++i, ++c, ++cells) {
                // With a run at column 78 holding "abc", columns 78 and 79 are written and the
                // third character returns -1; cells already written stay, while cursor and
                // messages keep their old values.
                if (c >= kCols) return -1;
                ch[r][c] = cps[i];
                attr[r][c] = a;
            }
        }
    }
    cursor = m["cursor"];
    ++messages;
    return cells;
}

std::string BrowserScreen::row_text(int row) const {
    std::string out;
    for (int c = 0; c < kCols; ++c) utf8_append(out, ch[row][c]);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool BrowserScreen::contains(const std::string &utf8) const {
    for (int r = 0; r < kRows; ++r)
        if (row_text(r).find(utf8) != std::string::npos) return true;
    return false;
}

std::string BrowserScreen::dump() const {
    std::string out;
    for (int r = 0; r < kRows; ++r) out += row_text(r) + "\n";
    return out;
}
