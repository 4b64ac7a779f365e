// A line for the sysop alone about something the door could not do (a drop
// file not written back, a chat log that cannot be written). It shows on the
// local screen's status rows at once and stays there for a while before the
// status line comes back; the status line is not redrawn any more once the
// door is leaving, so the last two notices stay there. On standard error,
// where the BBS or the sysop's shell keeps it, it goes only after the
// console has given its terminal back: on a terminal that is also standard
// error, text written while the door's screen is up would vanish with it.
// When standard error is the caller's line (a BBS that runs the door on
// standard input and output) it does not go there at all: the caller never
// sees the sysop's notices. Control bytes (a file name may hold any) are
// shown as '?', never sent raw to a terminal.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "kit/kernel_parts.h"
#include "kit/kit_internal.h"

namespace {
constexpr int kTopRow = 24, kBottomRow = 25;
constexpr uint8_t kNoticeAttr = 0x4F;   // bright white on red
constexpr int64_t kShownMs = 15000;     // on the status rows before the status line comes back

int64_t now_ms() { return kit.clock ? kit.clock->now_ms() : 0; }

bool same_file(int a, int b) {
    struct stat sa, sb;
    return a >= 0 && b >= 0 && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool stderr_is_callers_line() {
    return kit.line && (same_file(STDERR_FILENO, kit.line->input_fd()) ||
                        same_file(STDERR_FILENO, kit.line->output_fd()) ||
                        same_file(STDERR_FILENO, kit.line->poll_fd()));
}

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
    kit.notice_shown_until = now_ms() + kShownMs;
    kit_refresh_local();
}

bool sysop_notice_showing() { return !kit.notices.empty() && now_ms() < kit.notice_shown_until; }

void sysop_notices_to_stderr() {
    if (!stderr_is_callers_line())
        for (const std::string &line : kit.notices) std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    kit.notices.clear();
}
