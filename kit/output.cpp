// The kit's output calls: each changes the caller's screen model and asks
// the caller's encoder for the bytes that do the same on the caller's
// terminal, changes the local screen alike (unless the output is the
// caller's alone), sends the bytes and runs one kernel pass.
#include <algorithm>
#include <cstring>
#include <string>

#include "term/avatar_encoder.h"
#include "term/terminal_text.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "kit/output.h"

Encoder &kit_caller_encoder() {
    Terminal t = od_control.user_avatar ? Terminal::Avatar
                 : od_control.user_ansi ? Terminal::Ansi
                                        : Terminal::Plain;
    if (!kit.encoder || kit.terminal != t || kit.encoder_vt != kit.found.vt) {
        kit.encoder = make_encoder(t, kit.found.vt);
        kit.terminal = t;
        kit.encoder_vt = kit.found.vt;
        kit.remote_attr = -1;
    }
    return *kit.encoder;
}

void kit_redraw_caller(int left, int top, int right, int bottom) {
    Encoder &enc = kit_caller_encoder();
    if (!enc.can_position()) return;
    const Screen &caller = kit.caller;
    std::string out;
    enc.redraw({out, kit.remote_attr, caller.row(), caller.col()}, caller, {left, top, right, bottom});
    enc.attrib(out, kit.remote_attr, caller.attr(), false);
    kit.remote_attr = caller.attr();
    kit_send(out);
}

void kit_repaint_caller(const Screen &before, int left, int top, int right, int bottom) {
    Encoder &enc = kit_caller_encoder();
    if (!enc.can_position()) return;
    Screen &caller = kit.caller;
    std::string out;
    enc.repaint({out, kit.remote_attr, caller.row(), caller.col()}, before, caller,
                {left, top, right, bottom});
    enc.attrib(out, kit.remote_attr, caller.attr(), false);
    kit.remote_attr = caller.attr();
    kit_send(out);
}

namespace {
// Text sent to the caller, into the caller's model by its terminal's rules.
void caller_write(std::string_view bytes) {
    kit_caller_encoder();  // the terminal kind as od_control says now
    terminal_write(kit.caller, kit.terminal, bytes);
    // An AVATAR form feed changes the colour along with the screen.
    if (kit.remote_attr >= 0) kit.remote_attr = kit.caller.attr();
}

// The caller's terminal cannot take colour or cursor commands.
bool plain_caller() {
    if (kit_caller_encoder().can_position()) return false;
    od_control.od_error = ODERR_NOGRAPHICS;
    return true;
}
}  // namespace

void od_disp(const char *buffer, int size, int local_echo) {
    if (!buffer || size <= 0) return;
    caller_write(std::string_view(buffer, static_cast<size_t>(size)));
    if (local_echo) kit.screen.write(buffer, size);
    kit_send(std::string_view(buffer, static_cast<size_t>(size)));
    kernel_pass(false);
}

void od_disp_str(const char *text) {
    if (!text) return;
    od_disp(text, static_cast<int>(std::strlen(text)), TRUE);
}

void od_putch(int ch) {
    char c = static_cast<char>(ch);
    od_disp(&c, 1, TRUE);
}

void od_set_attrib(int attrib) {
    if (plain_caller() || attrib == -1) return;
    uint8_t a = static_cast<uint8_t>(attrib & 0xFF);
    std::string out;
    kit_caller_encoder().attrib(out, kit.remote_attr, a, od_control.od_full_colour != 0);
    kit.remote_attr = a;
    kit.caller.set_attr(a);
    kit.screen.set_attr(a);
    od_control.od_cur_attrib = a;
    kit_send(out);
    kernel_pass(false);
}

void od_set_cursor(int row, int col) {
    if (plain_caller()) return;
    row = std::clamp(row, 1, Screen::kRows);
    col = std::clamp(col, 1, Screen::kCols);
    kit.caller.set_cursor(row, col);
    kit.screen.set_cursor(row, col);
    std::string out;
    kit_caller_encoder().cursor(out, row, col);
    kit_send(out);
    kernel_pass(false);
}

void od_clr_line() {
    Encoder &enc = kit_caller_encoder();
    std::string out;
    if (enc.can_position()) {
        enc.clear_line(out);
    } else {
        // A plain terminal has no clear-to-end: blank the rest of the row up
        // to column 79 (column 80 would wrap) and back up over the blanks.
        int n = std::max(0, Screen::kCols - kit.caller.col());
        out.append(static_cast<size_t>(n), ' ');
        out.append(static_cast<size_t>(n), '\b');
    }
    if (enc.can_position())
        kit.caller.clear_to_eol(kit.caller.attr());
    else
        caller_write(out);
    kit.screen.clear_to_eol(kit.screen.attr());
    kit_send(out);
    kernel_pass(false);
}

void od_clr_scr() {
    // Bit 1 of the caller's drop-file attributes allows screen clearing.
    if (!(od_control.user_attribute & 0x02)) return;
    Encoder &enc = kit_caller_encoder();
    std::string out;
    const bool rip = od_control.user_rip != 0;
    // A RIPscrip terminal takes a command only at the start of a line: the
    // reset goes on a line of its own.
    if (rip && !kit.caller_at_line_start) {
        out += "\r\n";
        caller_write(out);
    }
    enc.clear_screen(out, rip);
    // All 25 rows: the status line lies over the local screen as a layer.
    kit.screen.clear_all(kit.screen.attr());
    Screen &caller = kit.caller;
    const uint8_t attr = caller.attr();
    if (kit.terminal == Terminal::Avatar) {
        // ^L blanks in attribute 3 and leaves the terminal in it: a coloured
        // background needs the rows blanked once more, and the current
        // colour goes back in any case.
        caller.clear_all(kAvatarClearAttr);
        kit.remote_attr = kAvatarClearAttr;
        if (attr & 0x70) {
            Screen before = caller;
            caller.scroll_up(1, 1, Screen::kCols, Screen::kRows, Screen::kRows, attr);
            enc.scroll({out, kit.remote_attr, 1, 1}, before, caller,
                       {1, 1, Screen::kCols, Screen::kRows}, Screen::kRows, attr);
        }
        enc.attrib(out, kit.remote_attr, attr, false);
        kit.remote_attr = attr;
    } else {
        caller.clear_all(attr);
    }
    caller.set_attr(attr);
    kit_send(out);
    kit.caller_at_line_start = true;   // home on a blank screen
    kernel_pass(false);
}

void od_scroll(int left, int top, int right, int bottom, int distance, int /*flags*/) {
    if (plain_caller()) return;
    left = std::max(left, 1);
    top = std::max(top, 1);
    right = std::min(right, Screen::kCols);
    bottom = std::min(bottom, Screen::kRows);
    if (left > right || top > bottom) {
        od_control.od_error = ODERR_PARAMETER;
        return;
    }
    int lines = std::clamp(distance, 0, bottom - top + 1);
    if (lines == 0) return;

    Screen &caller = kit.caller;
    Screen before = caller;
    uint8_t attr = caller.attr();
    caller.scroll_up(left, top, right, bottom, lines, attr);
    kit.screen.scroll_up(left, top, right, bottom, lines, kit.screen.attr());
    std::string out;
    kit_caller_encoder().scroll({out, kit.remote_attr, caller.row(), caller.col()}, before, caller,
                                {left, top, right, bottom}, lines, attr);
    kit_send(out);
    kernel_pass(false);
}
