#include "sysop/web/cell_view.h"

#include <vterm.h>

#include <utility>

#include "sysop/door_text.h"

namespace {

// ANSI colour index -> PC colour number (red and blue swap places).
constexpr uint8_t kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Standard VGA text colours, for a door that sends 24-bit colour.
constexpr uint8_t kVga[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// A colour as a PC colour number 0-15: the terminal's default ones as light
// grey on black, the 16 ANSI colours (90-97 the bright half), the VGA
// palette; anything else (a shell's 256 colours) as the default.
int pc_colour(const VTermColor &c, bool fg) {
    if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return fg ? 7 : 0;
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        int i = c.indexed.idx;
        return i < 16 ? kPcOfAnsi[i & 7] | (i & 8) : fg ? 7 : 0;
    }
    for (int i = 0; i < 16; ++i)
        if (c.rgb.red == kVga[i][0] && c.rgb.green == kVga[i][1] && c.rgb.blue == kVga[i][2]) return i;
    return fg ? 7 : 0;
}

WebCell web_cell(const VTermScreenCell &cell) {
    VTermColor fg = cell.fg, bg = cell.bg;
    bool fg_is_fg = true;
    if (cell.attrs.reverse) {
        std::swap(fg, bg);
        fg_is_fg = false;
    }
    int f = pc_colour(fg, fg_is_fg), b = pc_colour(bg, !fg_is_fg);
    if (cell.attrs.bold) f |= 8;  // ANSI-BBS: bold is the bright half
    WebCell out;
    out.attr = static_cast<uint8_t>(f | (b & 7) << 4 | (cell.attrs.blink ? 0x80 : 0));
    // One character a cell, never one that is no text: the page places text
    // by its cells, and a control or a character that turns text around
    // would move what follows.
    char32_t ch = cell.chars[0];
    if (ch == 0 || ch == static_cast<char32_t>(-1) || ch < 0x20 || ch == 0x7F || ch > 0x10FFFF ||
        (ch >= 0xD800 && ch <= 0xDFFF) || door_text_blanks(ch))
        ch = U' ';
    out.ch = ch;
    return out;
}

}  // namespace

struct CellViewCallbacks {
    static int damage(VTermRect rect, void *user) {
        auto *self = static_cast<CellView *>(user);
        for (int r = rect.start_row; r < rect.end_row && r < CellView::kRows; ++r)
            if (r >= 0) self->damaged_ |= uint32_t{1} << r;
        return 1;
    }
    static int movecursor(VTermPos pos, VTermPos, int visible, void *user) {
        auto *self = static_cast<CellView *>(user);
        self->cursor_row_ = pos.row;
        self->cursor_col_ = pos.col;
        self->cursor_visible_ = visible != 0;
        return 1;
    }
    static int settermprop(VTermProp prop, VTermValue *val, void *user) {
        if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<CellView *>(user)->cursor_visible_ = val->boolean != 0;
        return 1;
    }
};

namespace {
const VTermScreenCallbacks kCallbacks = {
    &CellViewCallbacks::damage, nullptr, &CellViewCallbacks::movecursor, &CellViewCallbacks::settermprop,
    nullptr, nullptr, nullptr, nullptr,
};
}  // namespace

CellView::CellView() {
    vt_ = vterm_new(kRows, kCols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen_, &kCallbacks, this);
    vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_ROW);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    damaged_ = (uint32_t{1} << kRows) - 1;
    for (int r = 0; r < kRows; ++r) read_row(r);
    damaged_ = 0;
}

CellView::~CellView() { vterm_free(vt_); }

void CellView::feed(std::string_view bytes) {
    fed_.clear();
    guard_.filter(bytes, fed_);
    if (!fed_.empty()) vterm_input_write(vt_, fed_.data(), fed_.size());
    vterm_screen_flush_damage(screen_);
    for (int r = 0; r < kRows; ++r)
        if (damaged_ & uint32_t{1} << r) read_row(r);
    damaged_ = 0;
    if (cursor_row_ < 0) cursor_row_ = 0;
    if (cursor_row_ >= kRows) cursor_row_ = kRows - 1;
    if (cursor_col_ < 0) cursor_col_ = 0;
    if (cursor_col_ >= kCols) cursor_col_ = kCols - 1;
}

void CellView::read_row(int row) {
    for (int c = 0; c < kCols; ++c) {
        VTermScreenCell cell;
        if (vterm_screen_get_cell(screen_, VTermPos{row, c}, &cell)) cells_[row][c] = web_cell(cell);
        else cells_[row][c] = WebCell{};
    }
}
