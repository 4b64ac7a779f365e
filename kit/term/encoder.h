// What a caller's terminal needs, as bytes: one encoder per terminal kind.
// Pure: state in, bytes appended to `out`.
#pragma once
#include <memory>
#include <string>

class Screen;

class Encoder {
public:
    virtual ~Encoder() = default;

    // False for a plain-text caller: colour, cursor and window calls send nothing.
    virtual bool can_position() const = 0;

    // Colour change from `known` (the caller's current attribute, -1 when
    // unknown) to `attr`. `full` sends the change in full even when it
    // repeats the current colour.
    virtual void attrib(std::string &out, int known, int attr, bool full) = 0;
    virtual void cursor(std::string &out, int row, int col) = 0;
    virtual void clear_line(std::string &out) = 0;
    // Clear screen; `rip` sends the RIPscrip reset first.
    virtual void clear_screen(std::string &out, bool rip) = 0;
    // Scroll rows top..bottom of columns left..right up by `lines` (already
    // clamped to 1..height). `before` and `after` are the local screen copy
    // before and after the scroll; `attr` is the blank rows' attribute and
    // `known` the caller's current attribute. The encoder leaves the caller's
    // cursor where `cursor_row`/`cursor_col` say and its colour at `known`
    // (or returns the new one through `known`).
    virtual void scroll(std::string &out, const Screen &before, const Screen &after, int left,
                        int top, int right, int bottom, int lines, int attr, int &known,
                        int cursor_row, int cursor_col) = 0;
    // Redraw a rectangle of the local copy on the caller's screen (window
    // frames and restored areas). Leaves the cursor and colour as `scroll` does.
    virtual void redraw(std::string &out, const Screen &screen, int left, int top, int right,
                        int bottom, int &known, int cursor_row, int cursor_col) = 0;
};

enum class Terminal { Plain, Ansi, Avatar };
std::unique_ptr<Encoder> make_encoder(Terminal t);
