/*
 * Feeds bytes to a libvterm terminal and reads the resulting cells back as Unicode, CP437 bytes or
 * PC attributes. Output enters through feed(), which may convert it first; the row, span and
 * search readers all go through glyph(), and attr() reads the colours of the same cells. Callbacks
 * bring cursor visibility and outgoing bytes back into the object. Key presses and the terminal's
 * own answers share one buffer, so answers have to be taken before the next press() or type(),
 * which clears it.
 */
#include "tests/support/vterm_screen.h"

#if defined(QUORTELA_HAVE_VTERM)
#include <vterm.h>

#include <array>
#include <map>

#include "term/cp437.h"

namespace {

// Standard VGA text colours, as the console renderer sends them in 24-bit mode.
constexpr uint8_t kVga[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};
// ANSI colour index -> PC colour number (red and blue swap places).
constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Unicode -> CP437 for everything a PC screen can show: text characters and
// the glyphs of the control range (0x01 is a smiling face).
const std::map<char32_t, uint8_t> &glyph_bytes() {
    static const std::map<char32_t, uint8_t> table = [] {
        std::map<char32_t, uint8_t> t;
        // Counts down so that the lowest byte wins when two bytes share a glyph. Byte 0 is left
        // out, and the ASCII loop afterwards makes printable characters map to themselves whatever
        // the glyph table gave.
        for (int b = 255; b >= 1; --b) t[cp437_glyph(static_cast<uint8_t>(b))] = static_cast<uint8_t>(b);
        for (int b = 0x20; b < 0x7F; ++b) t[static_cast<char32_t>(b)] = static_cast<uint8_t>(b);
        return t;
    }();
    return table;
}

// A colour as a PC colour number 0-15, -1 when it is none of them.
int pc_colour(const VTermColor &c, bool is_fg) {
    // Tested first because a default colour also carries an ordinary colour value, which would
    // otherwise be matched instead.
    if (is_fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return is_fg ? 7 : 0;
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        int i = c.indexed.idx;
        // The low three bits pick the hue and bit 3 keeps the brightness: index 9 gives
        // kPcOfAnsi[1] = 4, then 4 | 8 = 12, bright red.
        if (i < 16) return kPcOfAnsi[i & 7] | (i & 8);
        return -1;
    }
    for (int i = 0; i < 16; ++i)
        if (c.rgb.red == kVga[i][0] && c.rgb.green == kVga[i][1] && c.rgb.blue == kVga[i][2]) return i;
    return -1;
}

}  // namespace

struct VtermCallbacks {
    static int settermprop(VTermProp prop, VTermValue *val, void *user) {
        auto *self = static_cast<VtermScreen *>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = val->boolean != 0;
        return 1;
    }
    static void output(const char *s, size_t len, void *user) {
        static_cast<VtermScreen *>(user)->keyboard_.append(s, len);
    }
};

namespace {
// libvterm keeps the pointer to this table, not a copy, so it must outlive every screen.
const VTermScreenCallbacks kCallbacks = {
    nullptr, nullptr, nullptr, &VtermCallbacks::settermprop, nullptr, nullptr, nullptr, nullptr,
};
}  // namespace

VtermScreen::VtermScreen(Input input, int rows, int cols) : input_(input), rows_(rows), cols_(cols) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, input != Input::EightBit);
    screen_ = vterm_obtain_screen(vt_);
    // libvterm holds `this` from here on, so the object must stay at one address. The callbacks
    // are set before the reset so that properties set by the reset are reported too.
    vterm_screen_set_callbacks(screen_, &kCallbacks, this);
    vterm_screen_reset(screen_, 1);
    vterm_output_set_callback(vt_, &VtermCallbacks::output, this);
}

void VtermScreen::resize(int rows, int cols) {
    vterm_set_size(vt_, rows, cols);
    rows_ = rows;
    cols_ = cols;
}

std::string VtermScreen::press(Key key) {
    static const std::map<Key, VTermKey> keys = {
        {Key::Backspace, VTERM_KEY_BACKSPACE}, {Key::Enter, VTERM_KEY_ENTER},
        {Key::Up, VTERM_KEY_UP},               {Key::Down, VTERM_KEY_DOWN},
        {Key::Left, VTERM_KEY_LEFT},           {Key::Right, VTERM_KEY_RIGHT},
        {Key::Home, VTERM_KEY_HOME},           {Key::End, VTERM_KEY_END},
        {Key::Delete, VTERM_KEY_DEL},          {Key::F1, static_cast<VTermKey>(VTERM_KEY_FUNCTION(1))},
        {Key::F5, static_cast<VTermKey>(VTERM_KEY_FUNCTION(5))},
    };
    keyboard_.clear();
    vterm_keyboard_key(vt_, keys.at(key), VTERM_MOD_NONE);
    return std::move(keyboard_);
}

std::string VtermScreen::type(std::string_view utf8) {
    keyboard_.clear();
    // The decoder lives for one call only: a UTF-8 character split between two calls is not
    // joined.
    Utf8Decoder d;
    for (char c : utf8) {
        char32_t cps[2];
        int n = d.feed(static_cast<uint8_t>(c), cps);
        for (int i = 0; i < n; ++i) vterm_keyboard_unichar(vt_, cps[i], VTERM_MOD_NONE);
    }
    return std::move(keyboard_);
}

std::string VtermScreen::take_answers() {
    std::string out;
    out.swap(keyboard_);
    return out;
}

VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::feed(std::string_view bytes) {
    if (input_ == Input::Cp437) {
        std::string utf8 = cp437_to_utf8(bytes);
        vterm_input_write(vt_, utf8.data(), utf8.size());
    } else {
        vterm_input_write(vt_, bytes.data(), bytes.size());
    }
    vterm_screen_flush_damage(screen_);
}

char32_t VtermScreen::glyph(int row, int col) const {
    VTermScreenCell cell;
    // libvterm counts rows and columns from 0, callers from 1.
    VTermPos pos{row - 1, col - 1};
    if (!vterm_screen_get_cell(screen_, pos, &cell) || cell.chars[0] == 0) return U' ';
    return cell.chars[0];
}

uint8_t VtermScreen::cp437(int row, int col) const {
    const auto &table = glyph_bytes();
    auto it = table.find(glyph(row, col));
    return it == table.end() ? '?' : it->second;
}

int VtermScreen::attr(int row, int col) const {
    VTermScreenCell cell;
    VTermPos pos{row - 1, col - 1};
    if (!vterm_screen_get_cell(screen_, pos, &cell)) return -1;
    VTermColor fg = cell.fg, bg = cell.bg;
    if (cell.attrs.reverse) std::swap(fg, bg);
    // After the swap each colour is still tested against the default of its original role. A
    // default cell in reverse thus gives f = 0 and b = 7, attribute 0x70.
    int f = pc_colour(fg, !cell.attrs.reverse), b = pc_colour(bg, cell.attrs.reverse);
    // A background above 7 would run into bit 7, which means blink.
    if (f < 0 || b < 0 || b > 7) return -1;
    if (cell.attrs.bold && f < 8) f |= 8;  // ANSI-BBS: bold is the bright half
    // Bold red on blue, blinking: f = 4 | 8 = 12, b = 1, so 0x0C | 0x10 | 0x80 = 0x9C.
    return f | (b << 4) | (cell.attrs.blink ? 0x80 : 0);
}

std::string VtermScreen::cp437_span(int row, int from, int to) const {
    std::string s;
    for (int c = from; c <= to; ++c) s += static_cast<char>(cp437(row, c));
    return s;
}

std::string VtermScreen::row_cp437(int row) const {
    std::string s = cp437_span(row, 1, cols_);
    // On a blank row the search returns npos, and npos + 1 wraps to 0, so the whole string is
    // erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

std::string VtermScreen::row_utf8(int row) const {
    std::string s;
    for (int c = 1; c <= cols_; ++c) utf8_append(s, glyph(row, c));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

bool VtermScreen::contains(std::string_view cp437_text) const {
    // Rows are searched one by one and untrimmed: trailing blanks can match, but text that wraps
    // onto the next row is not found.
    for (int r = 1; r <= rows_; ++r)
        if (cp437_span(r, 1, cols_).find(cp437_text) != std::string::npos) return true;
    return false;
}

int VtermScreen::cursor_row() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row + 1;
}

int VtermScreen::cursor_col() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col + 1;
}

std::string VtermScreen::dump() const {
    std::string s;
    for (int r = 1; r <= rows_; ++r) {
        std::string n = std::to_string(r);
        s += std::string(3 - n.size(), ' ') + n + "|" + row_utf8(r) + "\n";
    }
    return s;
}
#endif
