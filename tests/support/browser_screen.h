// What a browser shows of a door's console, kept as the page keeps it: the
// "screen" messages of the web tool applied one after the other.
#pragma once
#include <nlohmann/json.hpp>

#include <string>

struct BrowserScreen {
    static constexpr int kRows = 25, kCols = 80;
    char32_t ch[kRows][kCols];
    int attr[kRows][kCols];          // -1 for a cell never sent
    nlohmann::json cursor;           // [row, col] or null
    int messages = 0;

    BrowserScreen();
    // Applies one "screen" message; the number of cells it carried, -1 when
    // it is no screen message or a run leaves the screen.
    int apply(const nlohmann::json &m);
    // A row's characters as UTF-8, trailing blanks trimmed; rows from 0.
    std::string row_text(int row) const;
    bool contains(const std::string &utf8) const;
    std::string dump() const;
};
