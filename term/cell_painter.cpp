#include "term/cell_painter.h"

#include <algorithm>

namespace {
// A cursor move is at least six bytes ("ESC[r;cH"): gaps shorter than that
// are cheaper written through.
constexpr int kMaxGap = 5;
}  // namespace

char CellPainter::safe_glyph(uint8_t ch) {
    switch (ch) {
    case 0x00: case 0x07: case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C:
    case 0x0D: case 0x0E: case 0x0F: case 0x16: case 0x19: case 0x1B:
        return ' ';
    default:
        return static_cast<char>(ch);
    }
}

void CellPainter::cell(int row, int col, Cell c) {
    // The bottom-right cell cannot be written on a PC-style terminal without
    // scrolling its whole screen (it wraps at once), so it is left alone.
    if (row == Screen::kRows && col == Screen::kCols) return;
    if (source_ && row == row_ && col > col_ && col - col_ <= kMaxGap) {
        bool same_colour = true;
        for (int c2 = col_; c2 < col; ++c2) same_colour = same_colour && source_->at(row, c2).attr == known_;
        if (same_colour)
            while (col_ < col) out_ += safe_glyph(source_->at(row, col_++).ch);
    }
    move(row, col);
    if (known_ != c.attr) {
        enc_.attrib(out_, known_, c.attr, false);
        known_ = c.attr;
    }
    out_ += safe_glyph(c.ch);
    // Past column 80 PC terminals wrap at once and VT ones hold the cursor
    // back: the next cell is placed explicitly either way.
    if (++col_ > Screen::kCols) row_ = col_ = 0;
}

void CellPainter::move(int row, int col) {
    if (row == row_ && col == col_) return;
    if (row_ > 0 && row == row_ + 1 && row < Screen::kRows && col == 1) {
        // The start of the next row, above the last one (so nothing
        // scrolls): a line feed, after a carriage return where the cursor
        // is not in column 1 yet; shorter than a cursor position.
        if (col_ != 1) out_ += '\r';
        out_ += '\n';
    } else {
        enc_.cursor(out_, row, col);
    }
    row_ = row;
    col_ = col;
}

void CellPainter::clear_to_eol(int row, int col, uint8_t attr) {
    move(row, col);
    if (known_ != attr) {
        enc_.attrib(out_, known_, attr, false);
        known_ = attr;
    }
    enc_.clear_line(out_);
}

void CellPainter::finish(int row, int col, int attr) {
    if (attr >= 0 && known_ != attr) {
        enc_.attrib(out_, known_, attr, false);
        known_ = attr;
    }
    move(row, col);
}

void CellPainter::redraw(Encoder &encoder, EncodeContext cx, const Screen &screen, Area area) {
    CellPainter paint(encoder, cx.out, cx.known);
    for (int r = area.top; r <= area.bottom; ++r)
        for (int c = area.left; c <= area.right; ++c) paint.cell(r, c, screen.at(r, c));
    paint.finish(cx.row, cx.col, -1);
    cx.known = paint.known();
}

void CellPainter::repaint(Encoder &encoder, EncodeContext cx, const Screen &before, Screen &after,
                          Area area, int attr, int row, int col) {
    const int left = area.left, top = area.top, right = area.right, bottom = area.bottom;
    CellPainter paint(encoder, cx.out, cx.known, &after);
    paint.row_ = row;
    paint.col_ = col;
    for (int r = top; r <= bottom; ++r) {
        // The blank tail: columns tail..80 show blanks on the background of
        // the area's last cell. A blank's foreground is never seen; the
        // blink bit is, as a bright background on iCE-colour terminals.
        const Cell last = after.at(r, right);
        int tail = Screen::kCols + 1;
        if (last.ch == ' ')
            while (tail > left && after.at(r, tail - 1).ch == ' ' &&
                   (after.at(r, tail - 1).attr & 0xF0) == (last.attr & 0xF0))
                --tail;
        if (tail > right + 1) tail = Screen::kCols + 1;   // the area's end is no blank
        // The first and last cells of the tail that the caller does not
        // show yet.
        int from = 0, to = 0;
        for (int c = std::max(tail, left); c <= right; ++c)
            if (before.at(r, c) != after.at(r, c)) {
                if (!from) from = c;
                to = c;
            }
        // Clearing costs about as much as three cells written.
        const bool clear = from && to - from + 1 > 3;
        const int paint_to = clear ? from - 1 : right;
        for (int c = left; c <= paint_to; ++c)
            if (before.at(r, c) != after.at(r, c)) paint.cell(r, c, after.at(r, c));
        if (clear) {
            paint.clear_to_eol(r, from, last.attr);
            // The terminal now holds that blank to column 80, right of the
            // area too.
            for (int c = from; c <= Screen::kCols; ++c) after.set(r, c, Cell{' ', last.attr});
        }
    }
    paint.finish(cx.row, cx.col, attr);
    cx.known = paint.known();
}
