#include "kit/kernel_notice.h"

#include <algorithm>

#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "kit/kit_screens.h"
#include "kit/output.h"

namespace {

int64_t now_ms() { return kit.clock ? kit.clock->now_ms() : 0; }

std::vector<Cell> notice_cells(const std::string &text) {
    std::vector<Cell> cells(Screen::kCols, Cell{' ', kNoticeColour});
    for (size_t i = 0; i < text.size() && i + 1 < cells.size(); ++i) {
        auto ch = static_cast<uint8_t>(text[i]);
        cells[i + 1].ch = ch < 0x20 ? ' ' : ch;   // one blank before the text
    }
    return cells;
}

void put_row(Screen &s, const std::vector<Cell> &cells) {
    for (int c = 1; c <= Screen::kCols; ++c) s.set(kNoticeRow, c, cells[c - 1]);
}

}  // namespace

namespace {

// Puts the notice into both screens' models; false when the caller's
// terminal cannot place the cursor and got the text in his lines instead.
bool notice_up(const std::string &text) {
    Encoder &enc = kit_caller_encoder();
    if (!enc.can_position()) {
        od_disp_str(("\n\r" + text + "\n\r").c_str());
        return false;
    }
    KernelNotice &n = kit.notice;
    if (!n.up) n.caller_under = kit.caller.save(1, kNoticeRow, Screen::kCols, kNoticeRow);
    n.up = true;
    n.text = text;
    n.until = now_ms() + kNoticeMs;
    n.caller_cells = notice_cells(text);
    put_row(kit.caller, n.caller_cells);
    return true;
}

}  // namespace

void kernel_notice_show(const std::string &text) {
    if (notice_up(text)) kit_redraw_caller(1, kNoticeRow, Screen::kCols, kNoticeRow);
    status_draw();
}

void kernel_notice_last(const std::string &text) {
    kit.exit.last_notice = true;   // od_exit gives the caller time to read it
    if (notice_up(text)) {
        // The blanks right of the text go first and the text last, so the
        // caller's cursor is left just after it: no cursor move follows the
        // last words, and whatever the caller's program writes when the line
        // closes goes below them, not over the door's screen.
        int after = std::min(static_cast<int>(text.size()) + 2, Screen::kCols);
        kit.caller.set_cursor(kNoticeRow, after);
        if (after < Screen::kCols) kit_redraw_caller(after, kNoticeRow, Screen::kCols, kNoticeRow);
        kit_redraw_caller(1, kNoticeRow, after - 1, kNoticeRow);
    }
    status_draw();
}

void kernel_notice_take_down() {
    KernelNotice &n = kit.notice;
    if (!n.up) return;
    n.up = false;
    // Only the cells that still show the notice go back: whatever the door
    // wrote there since stays.
    bool changed = false;
    for (int c = 1; c <= Screen::kCols; ++c) {
        size_t i = static_cast<size_t>(c - 1);
        if (kit.caller.at(kNoticeRow, c) == n.caller_cells[i] && i < n.caller_under.size()) {
            kit.caller.set(kNoticeRow, c, n.caller_under[i]);
            changed = true;
        }
    }
    if (changed) kit_redraw_caller(1, kNoticeRow, Screen::kCols, kNoticeRow);
    status_draw();
}

void kernel_notice_tick(bool key_seen) {
    if (kit.notice.up && (key_seen || now_ms() >= kit.notice.until)) kernel_notice_take_down();
}

int64_t kernel_notice_due_ms() {
    if (!kit.notice.up) return -1;
    return std::max<int64_t>(0, kit.notice.until - now_ms());
}
