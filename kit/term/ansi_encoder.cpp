#include "kit/term/ansi_encoder.h"

#include <algorithm>

#include "kit/term/cell_painter.h"
#include "kit/term/screen.h"

namespace {
// PC colour number -> ANSI colour digit.
constexpr char kAnsiDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

void add(std::string &params, const char *p) {
    if (!params.empty()) params += ';';
    params += p;
}
void add_colour(std::string &params, char base, int colour) {
    char p[3] = {base, kAnsiDigit[colour & 7], 0};
    add(params, p);
}
}  // namespace

void AnsiEncoder::attrib(std::string &out, int known, int attr, bool full) {
    attr &= 0xFF;
    std::string params;
    if (full) {
        // Everything from a reset, whatever the terminal shows now.
        add(params, "0");
        if (attr & 0x08) add(params, "1");
        if (attr & 0x80) add(params, "5");
        add_colour(params, '3', attr);
        add_colour(params, '4', attr >> 4);
    } else {
        if (known == attr) return;
        // Only a reset takes bright or blink away on ANSI.SYS.
        int state = known;
        if (known < 0 || ((known & 0x08) && !(attr & 0x08)) || ((known & 0x80) && !(attr & 0x80))) {
            add(params, "0");
            state = 0x07;
        }
        if ((attr & 0x08) && !(state & 0x08)) add(params, "1");
        if ((attr & 0x80) && !(state & 0x80)) add(params, "5");
        if ((attr & 0x07) != (state & 0x07)) add_colour(params, '3', attr);
        if ((attr & 0x70) != (state & 0x70)) add_colour(params, '4', attr >> 4);
    }
    out += "\x1b[";
    out += params;
    out += 'm';
}

void AnsiEncoder::cursor(std::string &out, int row, int col) {
    row = std::clamp(row, 1, Screen::kRows);
    col = std::clamp(col, 1, Screen::kCols);
    out += "\x1b[" + std::to_string(row) + ';' + std::to_string(col) + 'H';
}

void AnsiEncoder::clear_line(std::string &out) { out += "\x1b[K"; }

void AnsiEncoder::clear_screen(std::string &out, bool rip) {
    if (rip) out += "!|*";
    // BBS terminals clear on the form feed; xterm-family ones take it as a
    // line feed, so ED and a home follow.
    out += "\x0c\x1b[2J\x1b[H";
}

void AnsiEncoder::scroll(EncodeContext cx, const Screen &before, Screen &after, Area area, int,
                         int attr) {
    // No scroll command that keeps the rest of the screen: the area is
    // repainted where it changed.
    CellPainter::repaint(*this, cx, before, after, area, attr);
}

void AnsiEncoder::redraw(EncodeContext cx, const Screen &screen, Area area) {
    CellPainter::redraw(*this, cx, screen, area);
}
