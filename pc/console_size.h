// The PC screen needs 80 columns and 25 rows. A smaller sysop's terminal
// gets a one-line notice instead of a garbled screen, and the whole screen
// once it is large enough again.
#pragma once
#include <string>

constexpr int kConsoleColumns = 80;
constexpr int kConsoleRows = 25;

inline bool console_fits(int columns, int rows) {
    return columns >= kConsoleColumns && rows >= kConsoleRows;
}

// Clears the terminal and writes the notice on its first row.
std::string console_size_notice(int columns, int rows);
