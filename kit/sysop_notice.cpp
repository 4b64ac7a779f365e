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
// sees the sysop's notices; the system log gets them instead. Control bytes
// (a file name may hold any) are shown as '?', never sent raw to a terminal.
//
// The lines of sysop_log() (start-up warnings a caller on standard error
// must not see) are in the system log already; they come onto the status
// rows for a few seconds once the chat opens, when the sysop looks.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "kit/kernel_parts.h"
#include "kit/kit_internal.h"
#include "kit/kit_screens.h"

namespace {
constexpr int kTopRow = 24, kBottomRow = 25;
constexpr uint8_t kNoticeAttr = 0x4F;   // bright white on red
constexpr int64_t kShownMs = 15000;     // on the status rows before the status line comes back
constexpr int64_t kAtChatShownMs = 8000;  // sysop_log lines, when the chat opens
constexpr size_t kAtChatRows = 2;

int64_t now_ms() { return kit.clock ? kit.clock->now_ms() : 0; }

std::string printable(const std::string &text) {
    std::string out = text;
    for (char &c : out) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) c = '?';
    }
    return out;
}

// `line` (printable) on the bottom status row, the one there before moved up.
void show_on_status_rows(const std::string &line, int64_t ms) {
    Screen &s = kit.status;
    for (int col = 1; col <= Screen::kCols; ++col) s.set(kTopRow, col, s.at(kBottomRow, col));
    for (int col = 1; col <= Screen::kCols; ++col) {
        std::size_t i = static_cast<std::size_t>(col - 1);
        uint8_t ch = i < line.size() ? static_cast<uint8_t>(line[i]) : ' ';
        s.set(kBottomRow, col, Cell{ch, kNoticeAttr});
    }
    // A console of 24 rows shows the newest alone.
    kit.status_row.restore(1, kStatusRow, Screen::kCols, kStatusRow,
                           s.save(1, kBottomRow, Screen::kCols, kBottomRow));
    kit.notice_shown_until = now_ms() + ms;
    kit_refresh_local();
}
}  // namespace

bool same_open_file(int a, int b) {
    struct stat sa, sb;
    if (a < 0 || b < 0 || ::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
    // One terminal reached by two names (/dev/pts/3 and a copy of its node).
    return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev && isatty(a);
}

bool stderr_is_callers_line() {
    return kit.line && (same_open_file(STDERR_FILENO, kit.line->input_fd()) ||
                        same_open_file(STDERR_FILENO, kit.line->output_fd()) ||
                        same_open_file(STDERR_FILENO, kit.line->poll_fd()));
}

void sysop_notice(const std::string &text) {
    const std::string line = printable(text);
    kit.notices.push_back(line);
    show_on_status_rows(line, kShownMs);
}

void sysop_notice_at_chat(const std::string &text) {
    kit.notices_at_chat.push_back(printable(text));
    if (kit.chat_opened) sysop_notices_chat_opens();
}

void sysop_notices_chat_opens() {
    kit.chat_opened = true;
    std::vector<std::string> &held = kit.notices_at_chat;
    if (held.empty()) return;
    // The first line goes on the bottom row, which a console of 24 rows
    // shows alone; above it the second, or how many more the log has.
    if (held.size() > kAtChatRows)
        held[1] = "... and " + std::to_string(held.size() - 1) + " more in the system log";
    held.resize(std::min(held.size(), kAtChatRows));
    for (auto line = held.rbegin(); line != held.rend(); ++line) show_on_status_rows(*line, kAtChatShownMs);
    held.clear();
}

bool sysop_notice_showing() { return now_ms() < kit.notice_shown_until; }

void sysop_notices_to_stderr() {
    bool to_log = stderr_is_callers_line();
    for (const std::string &line : kit.notices) {
        if (!to_log) {
            std::fprintf(stderr, "%s\n", line.c_str());
        } else {
            if (!kit.system_log) kit.system_log = std::make_unique<SystemLog>();
            kit.system_log->write(line);
        }
    }
    std::fflush(stderr);
    kit.notices.clear();
}
