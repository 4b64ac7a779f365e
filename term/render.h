// The local screen drawn on a Linux terminal. Pure: screens in, bytes out.
//
// Every run of changed cells is placed with CUP, colours are SGR (24-bit VGA
// palette, or the 16 ANSI colours with 90-97 for bright), characters are the
// UTF-8 of their CP437 screen glyph, so no control byte of the PC screen
// ever reaches the terminal. Auto-wrap is switched off and the cursor hidden
// while drawing; each update ends with the cursor at the screen's cursor.
#pragma once
#include <cstdint>
#include <string>

#include "term/colour_mode.h"
#include "term/screen.h"

// SGR for a PC attribute, from a reset: "\x1b[0;...m".
std::string render_sgr(uint8_t attr, ColourMode mode);
// Bytes that turn a terminal showing `before` into `after`.
std::string render_diff(const Screen &before, const Screen &after, ColourMode mode);
// Bytes that draw `screen` on a terminal in any state.
std::string render_full(const Screen &screen, ColourMode mode);

// What a terminal holds besides its cells, as far as the bytes sent to it
// say: its colour (-1 unknown), its cursor (row 0: unknown), whether
// auto-wrap is off and its rows (the cursor of a screen row below them is
// placed on the last). The cursor is visible between frames.
struct TermState {
    int attr = -1;
    int row = 0, col = 0;
    bool wrap_off = false;
    int rows = Screen::kRows;
};
// From and to a known terminal state: no colour or cursor sequence the
// terminal has already, and text typed where the cursor stands goes out as
// the text alone. render_rows_to appends to `out` the bytes for the rows
// whose bits are set in `rows` (bit 0 is row 1).
void render_rows_to(std::string &out, const Screen &before, const Screen &after, ColourMode mode,
                    uint32_t rows, TermState &term);
// `rows`: only rows 1..rows are drawn (a terminal of fewer rows than the
// screen).
std::string render_full(const Screen &screen, ColourMode mode, TermState &term,
                        int rows = Screen::kRows);

// Keeps what the terminal shows, to send only the changes.
class Renderer {
public:
    explicit Renderer(ColourMode mode = ColourMode::TrueColor) : mode_(mode) {}

    // Bytes that bring the terminal up to `screen`: everything after
    // invalidate() (and the first time), else the changes; empty when nothing
    // changed since the last call, looking only at rows whose version moved
    // since they were drawn. Cheap when the screen's version is the one
    // drawn last.
    std::string update(const Screen &screen);
    // The same appended to `out`.
    void update(const Screen &screen, std::string &out);
    // The terminal's contents are unknown (attach, resume, lost output).
    void invalidate() { valid_ = false; }
    bool valid() const { return valid_; }
    ColourMode mode() const { return mode_; }
    void set_mode(ColourMode m) { mode_ = m; valid_ = false; }
    // Only rows 1..rows are drawn, for a terminal that has no more (the
    // cursor is still placed where the screen has it; a terminal puts it on
    // its last row when that is below).
    void set_rows(int rows) {
        rows_ = rows < 1 ? 1 : rows > Screen::kRows ? Screen::kRows : rows;
        valid_ = false;
    }
    int rows() const { return rows_; }

private:
    ColourMode mode_;
    int rows_ = Screen::kRows;
    bool valid_ = false;
    Screen shown_;                     // what the terminal shows
    const Screen *last_ = nullptr;     // the screen drawn last and its version
    uint64_t last_version_ = 0;
    uint64_t drawn_[Screen::kRows] = {};   // the row versions drawn
    TermState term_;                   // the terminal's colour and cursor
};

// Terminal set-up for drawing the PC screen and taking it back (alternate
// screen, auto-wrap, cursor, colours).
inline constexpr char kTerminalEnter[] = "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[2J";
inline constexpr char kTerminalLeave[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";
