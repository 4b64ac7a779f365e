// What a caller's terminal needs, as bytes: one encoder per terminal kind.
// Pure: state in, bytes appended to `out`.
#pragma once
#include <memory>
#include <string>

class Screen;

// A rectangle of the screen, 1-based, its edges included.
struct Area {
    int left, top, right, bottom;
};

// Where a scroll or a redraw puts its bytes and what it leaves behind: the
// bytes are appended to `out`; `known` is the caller's colour before (-1
// when unknown) and the colour the bytes leave after; the caller's cursor is
// left at (row, col).
struct EncodeContext {
    std::string &out;
    int &known;
    int row, col;
};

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
    // Scroll `area` up by `lines` (already clamped to 1..its height).
    // `before` and `after` are the caller's screen before and after the
    // scroll; `attr` is the blank rows' attribute. Where the bytes leave
    // cells as the terminal holds them but not as `after` has them (a
    // blank's unseen foreground), `after` is brought to the terminal's.
    virtual void scroll(EncodeContext cx, const Screen &before, Screen &after, Area area,
                        int lines, int attr) = 0;
    // Redraw `area` of `screen` on the caller's terminal (window frames and
    // restored areas).
    virtual void redraw(EncodeContext cx, const Screen &screen, Area area) = 0;
    // Bring `area`, which the caller shows as `before`, to `after` (a
    // restored area): the cells that differ, a row's blank end by
    // clear-to-end-of-line. `after` is kept as `scroll` keeps it.
    virtual void repaint(EncodeContext cx, const Screen &before, Screen &after, Area area);
};

enum class Terminal { Plain, Ansi, Avatar };
// `vt`: the ANSI terminal answered as a VT-class one and scrolls by scroll
// region.
std::unique_ptr<Encoder> make_encoder(Terminal t, bool vt = false);
