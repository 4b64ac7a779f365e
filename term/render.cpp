#include "term/render.h"

#include <bit>
#include <cstdio>

#include "term/cp437.h"

namespace {

// Standard VGA text colours.
constexpr uint8_t kPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};
// PC colour number -> ANSI colour digit (bits 0 and 2 swapped).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Unchanged cells between two changed ones that are cheaper to draw again
// than to jump over with a new CUP.
constexpr int kMaxGap = 3;

void number(std::string &out, int n) {
    if (n >= 10) out += static_cast<char>('0' + n / 10);
    out += static_cast<char>('0' + n % 10);
}

void cup(std::string &out, int row, int col) {
    out += "\x1b[";
    number(out, row);
    out += ';';
    number(out, col);
    out += 'H';
}

void rgb(std::string &out, const char *which, int colour) {
    char buf[24];
    int n = std::snprintf(buf, sizeof buf, ";%s;2;%d;%d;%d", which, kPalette[colour][0],
                          kPalette[colour][1], kPalette[colour][2]);
    out.append(buf, n);
}

void make_sgr(std::string &out, uint8_t attr, ColourMode mode) {
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    out += "\x1b[0";
    if (mode == ColourMode::TrueColor) {
        rgb(out, "38", fg);
        rgb(out, "48", bg);
    } else {
        char buf[16];
        int n = std::snprintf(buf, sizeof buf, ";%d;%d", (fg & 8 ? 90 : 30) + kAnsi[fg & 7],
                              40 + kAnsi[bg]);
        out.append(buf, n);
    }
    if (attr & 0x80) out += ";5";
    out += 'm';
}

// The colour sequences, made once: a frame changes colour often.
void sgr(std::string &out, uint8_t attr, ColourMode mode) {
    static std::string made[2][256];
    std::string &s = made[mode == ColourMode::TrueColor][attr];
    if (s.empty()) make_sgr(s, attr, mode);
    out += s;
}

// Draws cells from..to of a row, changing colour only when it changes.
void cells(std::string &out, const Screen &s, int row, int from, int to, int &attr,
           ColourMode mode) {
    for (int c = from; c <= to; ++c) {
        const Cell &cell = s.at(row, c);
        if (cell.attr != attr) {
            sgr(out, cell.attr, mode);
            attr = cell.attr;
        }
        cp437_glyph_utf8(cell.ch, out);
    }
}

// The cursor's row on a terminal of `rows` rows: never below its last.
int cursor_row(const Screen &s, int rows) { return s.row() < rows ? s.row() : rows; }

void finish(std::string &out, const Screen &s, int rows) {
    cup(out, cursor_row(s, rows), s.col());
    out += "\x1b[?25h";
}

}  // namespace

std::string render_sgr(uint8_t attr, ColourMode mode) {
    std::string out;
    sgr(out, attr, mode);
    return out;
}

std::string render_diff(const Screen &before, const Screen &after, ColourMode mode) {
    // A terminal showing `before`: its cursor where `before` has it, its
    // colour not known.
    TermState term{-1, before.row(), before.col(), false};
    std::string out;
    render_rows_to(out, before, after, mode, Screen::kAllRows, term);
    return out;
}

void render_rows_to(std::string &out, const Screen &before, const Screen &after, ColourMode mode,
                    uint32_t rows, TermState &term) {
    // The changed runs first, straight into `out`; whether the cursor must
    // be hidden while they are drawn is known once they are, and the
    // sequence that hides it goes in front of them then.
    const size_t start = out.size();
    int attr = term.attr;
    int row = term.row, col = term.col;
    int moves = 0;
    for (; rows != 0; rows &= rows - 1) {
        const int r = std::countr_zero(rows) + 1;
        int c, last;
        if (!before.row_difference(after, r, c, last)) continue;
        while (c <= last) {
            if (before.at(r, c) == after.at(r, c)) {
                ++c;
                continue;
            }
            int first = c, end = c;
            for (int k = c + 1; k <= last && k - end <= kMaxGap; ++k)
                if (before.at(r, k) != after.at(r, k)) end = k;
            if (row != r || col != first) {
                cup(out, r, first);
                ++moves;
            }
            cells(out, after, r, first, end, attr, mode);
            c = end + 1;
            // Past the last column the cursor stays there (auto-wrap is off).
            row = r;
            col = end < Screen::kCols ? end + 1 : 0;
        }
    }
    term.attr = attr;
    if (out.size() == start) {
        if (row != cursor_row(after, term.rows) || col != after.col())
            cup(out, cursor_row(after, term.rows), after.col());
    } else if (moves == 0 && term.wrap_off && row == cursor_row(after, term.rows) && col == after.col()) {
        // Text where the cursor stands, the cursor after it: nothing to hide.
    } else {
        out.insert(start, term.wrap_off ? "\x1b[?25l" : "\x1b[?25l\x1b[?7l");
        finish(out, after, term.rows);
        term.wrap_off = true;
    }
    term.row = cursor_row(after, term.rows);
    term.col = after.col();
}

std::string render_full(const Screen &screen, ColourMode mode) {
    TermState term;
    return render_full(screen, mode, term);
}

std::string render_full(const Screen &screen, ColourMode mode, TermState &term, int rows) {
    std::string out = "\x1b[?25l\x1b[?7l\x1b[0m\x1b[H\x1b[2J";
    int attr = -1;
    for (int r = 1; r <= rows && r <= Screen::kRows; ++r) {
        cup(out, r, 1);
        cells(out, screen, r, 1, Screen::kCols, attr, mode);
    }
    finish(out, screen, rows);
    term = TermState{attr, cursor_row(screen, rows), screen.col(), true, rows};
    return out;
}

std::string Renderer::update(const Screen &screen) {
    std::string out;
    update(screen, out);
    return out;
}

void Renderer::update(const Screen &screen, std::string &out) {
    if (valid_ && last_ == &screen && last_version_ == screen.version()) return;
    if (valid_) {
        // Only rows changed since they were drawn are compared and kept.
        const uint32_t shown_rows = (uint32_t{1} << rows_) - 1;
        uint32_t rows = screen.rows_changed(drawn_) & shown_rows;
        render_rows_to(out, shown_, screen, mode_, rows, term_);
        for (; rows != 0; rows &= rows - 1) {
            const int r = std::countr_zero(rows) + 1;
            shown_.copy_row(screen, r);
            drawn_[r - 1] = screen.row_version(r);
        }
        shown_.set_cursor(screen.row(), screen.col());
    } else {
        out += render_full(screen, mode_, term_, rows_);
        shown_ = screen;
        for (int r = 1; r <= Screen::kRows; ++r) drawn_[r - 1] = screen.row_version(r);
    }
    last_ = &screen;
    last_version_ = screen.version();
    valid_ = true;
}
