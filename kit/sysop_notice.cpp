// A line for the sysop alone about something the door could not do (a drop
// file not written back). It shows on the local screen's status rows at
// once; the status line is not redrawn any more once the door is leaving,
// so the last two notices stay there. On standard error, where the BBS or
// the sysop's shell keeps it, it goes only after the console has given its
// terminal back: on a terminal that is also standard error, text written
// while the door's screen is up would vanish with it. Control bytes (a file
// name may hold any) are shown as '?', never sent raw to a terminal.
#include <cstdio>
#include <string>

#include "kit/kernel_parts.h"
#include "kit/kit_internal.h"

namespace {
constexpr int kTopRow = 24, kBottomRow = 25;
constexpr uint8_t kNoticeAttr = 0x4F;   // bright white on red

std::string printable(const std::string &text) {
    std::string out = text;
    for (char &c : out) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) c = '?';
    }
    return out;
}
}  // namespace

void sysop_notice(const std::string &text) {
    const std::string line = printable(text);
    kit.notices.push_back(line);

    Screen &s = kit.status;
    for (int col = 1; col <= Screen::kCols; ++col) s.set(kTopRow, col, s.at(kBottomRow, col));
    for (int col = 1; col <= Screen::kCols; ++col) {
        std::size_t i = static_cast<std::size_t>(col - 1);
        uint8_t ch = i < line.size() ? static_cast<uint8_t>(line[i]) : ' ';
        s.set(kBottomRow, col, Cell{ch, kNoticeAttr});
    }
    kit_refresh_local();
}

void sysop_notices_to_stderr() {
    for (const std::string &line : kit.notices) std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    kit.notices.clear();
}
