// Paints cells of the local screen copy onto a caller's terminal that can
// place its cursor: moves the cursor and changes colour only where needed.
// Shared by the ANSI and AVATAR encoders for scrolls and redraws.
#pragma once
#include <string>

#include "term/encoder.h"
#include "term/screen.h"

class CellPainter {
public:
    // `source`, when given, is the screen the cells come from: a short gap
    // of cells the caller already shows right is then written through
    // instead of jumping over it with a cursor move, which costs more bytes.
    CellPainter(Encoder &encoder, std::string &out, int known, const Screen *source = nullptr)
        : enc_(encoder), out_(out), known_(known), source_(source) {}

    // The cell `c` at (row, col).
    void cell(int row, int col, Cell c);
    // Cells (row, col) to column 80 blanked in `attr` with one
    // clear-to-end-of-line.
    void clear_to_eol(int row, int col, uint8_t attr);
    // Colour `attr` (-1: leave as it is), then the cursor to (row, col).
    void finish(int row, int col, int attr);
    int known() const { return known_; }

    // Every cell of `area` of `screen`, then the cursor to (cx.row, cx.col).
    static void redraw(Encoder &encoder, EncodeContext cx, const Screen &screen, Area area);

    // The cells of `area` that differ between `before` (what the caller's
    // terminal shows) and `after`, then colour `attr` (-1: as it is) and the
    // cursor to (cx.row, cx.col). Where the rest of a row, to column 80, is
    // blank in one background in `after`, a clear-to-end-of-line blanks it
    // instead of writing each blank, and `after` takes the colour the
    // terminal gave those blanks.
    // (`row`, `col`): where the caller's cursor is known to be, 0 unknown.
    static void repaint(Encoder &encoder, EncodeContext cx, const Screen &before, Screen &after,
                        Area area, int attr, int row = 0, int col = 0);

    // The byte that shows `ch` on the caller's terminal: bytes the terminal
    // would act on (cursor moves, sequence starts) go out as a blank.
    static char safe_glyph(uint8_t ch);

private:
    // The caller's cursor to (row, col) by the shortest way known to work.
    void move(int row, int col);
    Encoder &enc_;
    std::string &out_;
    int known_;
    const Screen *source_;
    int row_ = 0, col_ = 0;  // caller's cursor; 0 = not known
};
