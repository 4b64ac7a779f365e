// A real terminal emulator (libvterm, a VT/xterm emulator) as the far end
// of the door's output: bytes go in, the screen it shows comes out, read as
// UTF-8, as CP437 or as PC attributes. Used for the caller's terminal (fed
// CP437, which the terminal shows as Unicode, like a BBS terminal does) and
// for the sysop's Linux terminal (fed the console renderer's UTF-8).
//
// Only built when libvterm is there (QUORTELA_HAVE_VTERM); tests skip
// without it.
#pragma once
#if defined(QUORTELA_HAVE_VTERM)
#include <cstdint>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

class VtermScreen {
public:
    // How fed bytes are taken: UTF-8 as they stand, or CP437 text bytes
    // (0x80-0xFF) turned into their Unicode characters first. Control bytes
    // and escape sequences are ASCII and pass unchanged either way.
    // EightBit: libvterm itself set to 8-bit (no UTF-8), bytes fed as they
    // stand, one character each.
    enum class Input { Utf8, Cp437, EightBit };

    explicit VtermScreen(Input input = Input::Utf8, int rows = 25, int cols = 80);
    ~VtermScreen();
    VtermScreen(const VtermScreen &) = delete;
    VtermScreen &operator=(const VtermScreen &) = delete;

    void feed(std::string_view bytes);

    // The terminal's keyboard: the bytes it sends for a key or for typed
    // text, as libvterm (an xterm-like terminal) encodes them: Backspace as
    // DEL, Enter as CR, the arrows as ESC [ A to D, F1 as ESC O P, Delete as
    // ESC [ 3 ~, text as UTF-8.
    enum class Key { Backspace, Enter, Up, Down, Left, Right, Home, End, Delete, F1, F5 };
    std::string press(Key key);
    std::string type(std::string_view utf8);
    // What the terminal answered to requests in the bytes fed since the last
    // call (a cursor position report, its device attributes), as it would
    // send them back over the line.
    std::string take_answers();

    // The terminal resized, as a window is: what it shows stays where it
    // fits (the program is told and draws again).
    void resize(int rows, int cols);
    int rows() const { return rows_; }
    int cols() const { return cols_; }

    // The character a cell shows (U+0020 for an empty one); rows and
    // columns from 1.
    char32_t glyph(int row, int col) const;
    // That character as a CP437 byte: text characters and the PC's screen
    // glyphs of the control range map back; '?' when CP437 has none.
    uint8_t cp437(int row, int col) const;
    // The PC attribute that a cell's colours stand for: the 16 ANSI colours
    // (bold making 0-7 bright), the VGA palette in 24-bit colour, blink as
    // bit 7; the terminal's default colours count as light grey on black.
    // Colours that are none of these give -1.
    int attr(int row, int col) const;

    // A whole row, trailing blanks trimmed.
    std::string row_utf8(int row) const;
    std::string row_cp437(int row) const;
    // Columns `from`..`to` of a row as CP437, nothing trimmed.
    std::string cp437_span(int row, int from, int to) const;
    // True when some row holds `cp437_text`.
    bool contains(std::string_view cp437_text) const;

    // Cursor, from 1. With a wrap pending after the last column the column
    // stays at the last one (the terminal's deferred wrap).
    int cursor_row() const;
    int cursor_col() const;
    bool cursor_visible() const { return cursor_visible_; }

    // Every row, for failure messages.
    std::string dump() const;

private:
    friend struct VtermCallbacks;

    Input input_;
    int rows_, cols_;
    VTerm *vt_ = nullptr;
    VTermScreen *screen_ = nullptr;
    bool cursor_visible_ = true;
    std::string keyboard_;   // what the keyboard sent since the last press or type
};
#endif
