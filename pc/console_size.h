// The PC screen needs 80 columns and 25 rows. A smaller sysop's terminal
// gets a one-line notice instead of a garbled screen, and the whole screen
// once it is large enough again.
#pragma once
#include <string>

#include "pc/render.h"

constexpr int kConsoleColumns = 80;
constexpr int kConsoleRows = 25;

inline bool console_fits(int columns, int rows) {
    return columns >= kConsoleColumns && rows >= kConsoleRows;
}

// Clears the terminal and writes the notice on its first row.
std::string console_size_notice(int columns, int rows);

// The bytes for the next frame of a sysop's terminal of this size: the
// changes drawn by `renderer`, or the notice once while the terminal is too
// small (`notice_shown` remembers it), after which the screen is drawn whole.
// They are appended to `out`.
void console_frame(Renderer &renderer, bool &notice_shown, int columns, int rows,
                   const Screen &screen, std::string &out);
