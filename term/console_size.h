// The PC screen is 80 columns by 25 rows. A sysop's terminal of 80x24 (the
// default of most terminals) shows rows 1 to 23 as they are and the status
// line in one row below them; a smaller one gets a notice instead of a
// garbled screen, and the screen again once it is large enough.
#pragma once
#include <string>
#include <vector>

constexpr int kConsoleColumns = 80;
constexpr int kConsoleRows = 25;
constexpr int kConsoleMinRows = 24;

// The whole screen fits.
inline bool console_fits(int columns, int rows) {
    return columns >= kConsoleColumns && rows >= kConsoleRows;
}
// Large enough for the chat: the whole screen, or rows 1 to 23 and the
// status in one row.
inline bool console_usable(int columns, int rows) {
    return columns >= kConsoleColumns && rows >= kConsoleMinRows;
}

// The notice for a terminal too small, as the lines it shows, each at most
// `columns` characters (words wrapped, a longer word cut), `first` (when
// not empty) above it: what names the size and says how to go on; with
// `detachable` the sysop can also leave with Ctrl-] (an attach).
std::vector<std::string> console_size_notice(int columns, int rows, bool detachable,
                                             const std::string &first = "");
