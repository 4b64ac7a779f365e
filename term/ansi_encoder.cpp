#include "term/ansi_encoder.h"

#include <algorithm>

#include "term/cell_painter.h"
#include "term/screen.h"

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

void AnsiEncoder::scroll(EncodeContext cx, const Screen &before, Screen &after, Area area, int lines,
                         int attr) {
    // ANSI.SYS has no scroll command that keeps the rest of the screen: the
    // area is repainted where it changed. A VT-class terminal gets whichever
    // of that and a region scroll is shorter; each leaves `after` as the
    // terminal then shows it.
    if (!vt_) {
        CellPainter::repaint(*this, cx, before, after, area, attr);
        return;
    }
    std::string painted, scrolled;
    int painted_known = cx.known, scrolled_known = cx.known;
    Screen painted_after = after, scrolled_after = after;
    CellPainter::repaint(*this, {painted, painted_known, cx.row, cx.col}, before, painted_after, area,
                         attr);
    if (region_scroll({scrolled, scrolled_known, cx.row, cx.col}, before, scrolled_after, area, lines,
                      attr) &&
        scrolled.size() < painted.size()) {
        cx.out += scrolled;
        cx.known = scrolled_known;
        after = scrolled_after;
        return;
    }
    cx.out += painted;
    cx.known = painted_known;
    after = painted_after;
}

bool AnsiEncoder::region_scroll(EncodeContext cx, const Screen &before, Screen &after, Area area,
                                int lines, int attr) {
    // A region of one row is none; the last row's last cell is never
    // written; a blank row takes the current background on terminals that
    // erase in it and the default one elsewhere, which agree only on black.
    if (area.bottom <= area.top || area.bottom >= Screen::kRows || (attr & 0xF0) != 0) return false;
    std::string &out = cx.out;
    // The freed rows are blanked in the current colour.
    attrib(out, cx.known, attr, false);
    cx.known = attr & 0xFF;
    // Setting the region homes the cursor; the lines go at the region's
    // top, always with their count (a bare CSI M is music on some BBS
    // terminals); the reset homes it again.
    out += "\x1b[" + std::to_string(area.top) + ';' + std::to_string(area.bottom) + 'r';
    if (area.top > 1) out += "\x1b[" + std::to_string(area.top) + 'H';
    out += "\x1b[" + std::to_string(lines) + 'M';
    out += "\x1b[r";
    // Whole rows moved: what lay beside the area in them moved too, and is
    // put right with the rest of what differs.
    Screen shown = before;
    shown.scroll_up(1, area.top, Screen::kCols, area.bottom, lines, static_cast<uint8_t>(attr));
    // A blank the terminal shows on the background `after` wants is that
    // blank, whatever its unseen foreground: `after` takes the terminal's.
    for (int r = area.top; r <= area.bottom; ++r)
        for (int c = 1; c <= Screen::kCols; ++c) {
            const Cell &have = shown.at(r, c), &want = after.at(r, c);
            if (have != want && have.ch == ' ' && want.ch == ' ' && (have.attr & 0xF0) == (want.attr & 0xF0))
                after.set(r, c, have);
        }
    CellPainter::repaint(*this, {out, cx.known, cx.row, cx.col}, shown, after,
                         {1, area.top, Screen::kCols, area.bottom}, attr, 1, 1);
    return true;
}

void AnsiEncoder::redraw(EncodeContext cx, const Screen &screen, Area area) {
    CellPainter::redraw(*this, cx, screen, area);
}
