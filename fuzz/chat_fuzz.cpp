// The split-screen chat fed by a caller's bytes through the real line: what
// must hold whatever he sends is that the bar stays as drawn and names both
// sides on both screens, each window's cursor stays inside its window, and,
// with no action prompt open, the caller's terminal shows the chat area as
// the sysop's screen does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/chat_run.h"

namespace {

std::string row_text(const Screen &s, int row) {
    std::string text;
    for (int col = 1; col <= Screen::kCols; ++col) text += char(s.at(row, col).ch);
    return text;
}

void check() {
    const std::string bar = row_text(kit.screen, bar_line);
    if (bar.find("Top : John Smith") == std::string::npos || bar.find("Bottom : Jane Doe") == std::string::npos)
        fuzz::fail("the bar no longer names both sides on the sysop's screen");
    if (row_text(kit.caller, bar_line) != bar) fuzz::fail("the caller's bar differs from the sysop's");
    if (top_line[0] != 1 || bottom_line[0] != 11 || top_line[1] != 13 || bottom_line[1] != 23 || bar_line != 12)
        fuzz::fail("window bounds changed");
    for (int w = 0; w < 2; ++w) {
        if (cursor_line[w] < top_line[w] || cursor_line[w] > bottom_line[w])
            fuzz::fail("a window's cursor row left its window");
        if (cursor_col[w] < 1 || cursor_col[w] > 80) fuzz::fail("a window's cursor column left the screen");
        if (word_length[w] < 0 || word_length[w] > 80) fuzz::fail("a word beyond the row");
    }
    if (command[0] == 0 && command[1] == 0)
        fuzz::same_rows(23, 23, 23, "the caller's screen differs from the sysop's in the chat area");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::run_chat(data, size, false, check);
    return 0;
}
