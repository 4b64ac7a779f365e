// A screen model: 80x25 cells of character and attribute, a cursor and a
// current attribute. Pure: no I/O. Text written through put() behaves like
// the teletype output of a PC or an ANSI-BBS terminal inside the output
// window (rows 1..23 by default; all 25 for a caller's terminal): immediate
// wrap at column 80, scrolling at the window's bottom.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    bool operator==(const Cell &o) const { return ch == o.ch && attr == o.attr; }
    bool operator!=(const Cell &o) const { return !(*this == o); }
};

class Screen {
public:
    static constexpr int kRows = 25;
    static constexpr int kCols = 80;

    Screen();
    // A screen whose teletype output scrolls rows top..bottom.
    Screen(int out_top, int out_bottom);

    // Cursor, 1-based.
    int row() const { return row_; }
    int col() const { return col_; }
    void set_cursor(int row, int col);  // clamped to the screen

    uint8_t attr() const { return attr_; }
    void set_attr(uint8_t a) { attr_ = a; }

    // Rows of teletype output; put() scrolls rows top..bottom.
    void set_output_window(int top, int bottom);
    int output_bottom() const { return out_bottom_; }

    const Cell &at(int row, int col) const { return cells_[(row - 1) * kCols + (col - 1)]; }
    void set(int row, int col, Cell c);

    // Teletype output as the PC does it: CR to column 1; LF one row down in
    // the same column (scrolling the output window at its bottom); BS one
    // column left, not destructive, never past column 1; BEL draws nothing;
    // every other byte is drawn as its glyph in attr() and the cursor moves
    // on, wrapping at once past column 80. A wrap off the window's last row
    // goes on into the row below it when there is one, as it does on a
    // 25-row terminal, instead of scrolling the window: only a line feed
    // scrolls it.
    void put(uint8_t ch);
    void write(const char *s, int n);

    void clear(uint8_t attr);                              // output window, cursor home
    void clear_all(uint8_t attr);                          // every row
    void clear_to_eol(uint8_t attr);                       // cursor to column 80
    void scroll_up(int left, int top, int right, int bottom, int lines, uint8_t attr);

    // Save and restore a rectangle (inclusive, 1-based).
    std::vector<Cell> save(int left, int top, int right, int bottom) const;
    void restore(int left, int top, int right, int bottom, const std::vector<Cell> &cells);

    // Bumped by every change; lets a renderer skip work when nothing moved.
    uint64_t version() const { return version_; }
    // A stamp of the last change to a cell of `row`, unique among all
    // screens and their copies: a row whose stamp a renderer has drawn
    // already holds what it drew. 0 for a row never changed.
    uint64_t row_version(int row) const { return row_version_[row - 1]; }
    // The rows whose stamp is not the one in `seen` (index 0 is row 1), as
    // bits (bit 0 is row 1): what changed since a reader took those stamps,
    // found without a look at each row in turn.
    uint32_t rows_changed(const uint64_t seen[kRows]) const;
    static constexpr uint32_t kAllRows = (uint32_t{1} << kRows) - 1;
    // Row `row` made equal to that row of `from`.
    void copy_row(const Screen &from, int row);
    // The columns of `row` where this screen and `other` differ, first to
    // last (the cells between may be equal); false when the rows are equal.
    // Compared several cells at a time: a frame looks at every changed row.
    bool row_difference(const Screen &other, int row, int &first, int &last) const;

private:
    void newline_scroll();
    void touch(int top, int bottom);   // rows top..bottom changed
    std::array<Cell, kRows * kCols> cells_;
    int row_ = 1, col_ = 1;
    uint8_t attr_ = 0x07;
    int out_top_ = 1, out_bottom_ = 23;
    uint64_t version_ = 0;
    std::array<uint64_t, kRows> row_version_{};
};
