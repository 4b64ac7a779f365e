/*
 * Keeps a grid of character cells and stamps what changes in it, so that a renderer can find the
 * few rows worth comparing. Teletype bytes enter through write() and put(); methods that fill
 * cells directly end in touch(), as set() does, so a changed row carries a new stamp, while cursor
 * moves raise the screen's version alone. rows_changed() then picks rows by stamp, and
 * row_difference() narrows one row to the columns that differ.
 */
#include "term/screen.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {
// Row versions come from one count for every screen, so a version names one
// content of a row even across copies of a screen.
std::atomic<uint64_t> g_row_stamp{0};
}  // namespace

// Every cell starts blank in light grey: Cell says so itself.
Screen::Screen() = default;

Screen::Screen(int out_top, int out_bottom) : Screen() { set_output_window(out_top, out_bottom); }

void Screen::set_cursor(int row, int col) {
    row_ = std::clamp(row, 1, kRows);
    col_ = std::clamp(col, 1, kCols);
    ++version_;
}

void Screen::set_output_window(int top, int bottom) {
    // The top is settled first because it is the lower bound for the bottom, and std::clamp needs
    // its bounds in order: a window of 30 to 5 becomes 25 to 25.
    out_top_ = std::clamp(top, 1, kRows);
    out_bottom_ = std::clamp(bottom, out_top_, kRows);
}

void Screen::set(int row, int col, Cell c) {
    if (row < 1 || row > kRows || col < 1 || col > kCols) return;
    cells_[(row - 1) * kCols + (col - 1)] = c;
    touch(row, row);
}

void Screen::touch(int top, int bottom) {
    ++version_;
    // fetch_add returns the count before the step, so the first stamp is 1 and 0 stays free for
    // rows never changed. All rows of one call share a stamp.
    const uint64_t stamp = g_row_stamp.fetch_add(1, std::memory_order_relaxed) + 1;
    for (int r = top; r <= bottom; ++r) row_version_[r - 1] = stamp;
}

// The row takes a fresh stamp, not the one it has in `from`, so a reader of `from` must keep that
// screen's stamp, as Renderer::update does.
void Screen::copy_row(const Screen &from, int row) {
    if (row < 1 || row > kRows) return;
    auto first = from.cells_.begin() + (row - 1) * kCols;
    std::copy(first, first + kCols, cells_.begin() + (row - 1) * kCols);
    touch(row, row);
}

uint32_t Screen::rows_changed(const uint64_t seen[kRows]) const {
    // Few rows change between two looks: four rows are passed over at a
    // time while they all match.
    uint32_t rows = 0;
    const uint64_t *v = row_version_.data();
    int i = 0;
    for (; i + 4 <= kRows; i += 4) {
        if (((v[i] ^ seen[i]) | (v[i + 1] ^ seen[i + 1]) | (v[i + 2] ^ seen[i + 2]) |
             (v[i + 3] ^ seen[i + 3])) == 0)
            continue;
        for (int k = i; k < i + 4; ++k) rows |= uint32_t{v[k] != seen[k]} << k;
    }
    // Six groups of four cover rows 1 to 24; row 25 is left for this loop.
    for (; i < kRows; ++i) rows |= uint32_t{v[i] != seen[i]} << i;
    return rows;
}

bool Screen::row_difference(const Screen &other, int row, int &first, int &last) const {
    static_assert(sizeof(Cell) == 2 && kCols % 4 == 0, "rows compare as 8-byte words of 4 cells");
    if (row < 1 || row > kRows) return false;
    const Cell *a = cells_.data() + (row - 1) * kCols;
    const Cell *b = other.cells_.data() + (row - 1) * kCols;
    auto word = [](const Cell *p, int i) {
        uint64_t w;
        std::memcpy(&w, p + i, sizeof w);
        return w;
    };
    int lo = 0;
    while (lo < kCols && word(a, lo) == word(b, lo)) lo += 4;
    if (lo == kCols) return false;
    // No bound is needed from here on: a word is known to differ, so each search stops there at
    // the latest. If only column 6 differs, lo and hi both stop at 4, then close in on 5, giving 6
    // and 6.
    int hi = kCols - 4;
    while (word(a, hi) == word(b, hi)) hi -= 4;
    while (a[lo] == b[lo]) ++lo;
    hi += 3;
    while (a[hi] == b[hi]) --hi;
    first = lo + 1;
    last = hi + 1;
    return true;
}

void Screen::newline_scroll() {
    if (row_ == out_bottom_)
        scroll_up(1, out_top_, kCols, out_bottom_, 1, attr_);
    else if (row_ < kRows)
        ++row_;
}

void Screen::put(uint8_t ch) {
    switch (ch) {
    case '\r': col_ = 1; break;
    case '\n': newline_scroll(); break;
    case '\b': if (col_ > 1) --col_; break;
    case 7: break;
    default:
        set(row_, col_, Cell{ch, attr_});
        if (++col_ > kCols) {
            col_ = 1;
            if (row_ == out_bottom_ && row_ < kRows)
                ++row_;
            else
                newline_scroll();
        }
    }
    ++version_;
}

void Screen::write(const char *s, int n) {
    for (int i = 0; i < n; ++i) put(static_cast<uint8_t>(s[i]));
}

void Screen::clear(uint8_t attr) {
    for (int r = out_top_; r <= out_bottom_; ++r)
        for (int c = 1; c <= kCols; ++c) cells_[(r - 1) * kCols + c - 1] = Cell{' ', attr};
    row_ = out_top_;
    col_ = 1;
    touch(out_top_, out_bottom_);
}

void Screen::clear_all(uint8_t attr) {
    cells_.fill(Cell{' ', attr});
    row_ = col_ = 1;
    touch(1, kRows);
}

void Screen::clear_to_eol(uint8_t attr) {
    for (int c = col_; c <= kCols; ++c) cells_[(row_ - 1) * kCols + c - 1] = Cell{' ', attr};
    touch(row_, row_);
}

void Screen::scroll_up(int left, int top, int right, int bottom, int lines, uint8_t attr) {
    left = std::clamp(left, 1, kCols);
    right = std::clamp(right, left, kCols);
    top = std::clamp(top, 1, kRows);
    bottom = std::clamp(bottom, top, kRows);
    int height = bottom - top + 1;
    lines = std::clamp(lines, 0, height);
    if (lines == 0) return;
    // Working downwards lets the move happen in place, since row r reads row r + lines before that
    // row is overwritten. With lines equal to the height, every row becomes blank.
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) {
            Cell v = (r + lines <= bottom) ? at(r + lines, c) : Cell{' ', attr};
            cells_[(r - 1) * kCols + c - 1] = v;
        }
    touch(top, bottom);
}

std::vector<Cell> Screen::save(int left, int top, int right, int bottom) const {
    std::vector<Cell> out;
    // Places off the screen yield a blank cell, so the list keeps the full rectangle and restore()
    // can count through it in the same order.
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c)
            out.push_back((r >= 1 && r <= kRows && c >= 1 && c <= kCols) ? at(r, c) : Cell{});
    return out;
}

void Screen::restore(int left, int top, int right, int bottom, const std::vector<Cell> &cells) {
    size_t i = 0;
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c, ++i)
            if (i < cells.size()) set(r, c, cells[i]);
}
