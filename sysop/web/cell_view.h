// A door's console screen as the browser draws it: the bytes a door sends
// an attached sysop (UTF-8, ANSI colours) run through a terminal emulator
// (libvterm) of 80x25, read back as cells of a character and a PC
// attribute byte, and a cursor.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "sysop/web/cell_view_guard.h"

struct VTerm;
struct VTermScreen;

struct WebCell {
    char32_t ch = U' ';
    uint8_t attr = 0x07;   // fg 0-15 | bg 0-7 << 4 | 0x80 blink
    bool operator==(const WebCell &o) const { return ch == o.ch && attr == o.attr; }
    bool operator!=(const WebCell &o) const { return !(*this == o); }
};

class CellView {
public:
    static constexpr int kRows = 25;
    static constexpr int kCols = 80;

    CellView();
    ~CellView();
    CellView(const CellView &) = delete;
    CellView &operator=(const CellView &) = delete;

    void feed(std::string_view bytes);

    // Rows and columns from 0.
    const WebCell &at(int row, int col) const { return cells_[row][col]; }
    int cursor_row() const { return cursor_row_; }
    int cursor_col() const { return cursor_col_; }
    bool cursor_visible() const { return cursor_visible_; }

private:
    friend struct CellViewCallbacks;
    void read_row(int row);

    CellViewGuard guard_;
    std::string fed_;              // what the guard let through, reused
    VTerm *vt_ = nullptr;
    VTermScreen *screen_ = nullptr;
    WebCell cells_[kRows][kCols];
    uint32_t damaged_ = 0;         // rows to read again, bit 0 is row 0
    int cursor_row_ = 0, cursor_col_ = 0;
    bool cursor_visible_ = true;
};
