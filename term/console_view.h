// What one sysop's terminal shows of the local screen, by its size. 80x25
// or more: the screen at the top left, the rest blank. 80x24: rows 1 to 23
// as they are and the status in one row below them, laid over the screen
// for this terminal alone (the local screen and every other terminal keep
// their two status rows). Smaller: a notice that names the size and says how
// to go on, drawn again whenever it would say something else.
#pragma once
#include <string>

#include "term/layered_screen.h"
#include "term/render.h"

class ConsoleView {
public:
    // `detachable`: the sysop can leave with Ctrl-] (an attach), and the
    // notice says so.
    ConsoleView(ColourMode mode, bool detachable) : renderer_(mode), detachable_(detachable) {}

    // The terminal's size; the next frame is drawn whole.
    void set_size(int columns, int rows);
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    // Large enough for the chat; while not, the notice shows.
    bool usable() const;

    // The terminal's contents are unknown: the next frame is drawn whole.
    void invalidate();
    void set_mode(ColourMode mode);
    ColourMode mode() const { return renderer_.mode(); }

    // Appends to `out` the bytes that bring the terminal up to `screen`.
    // `status_row`: the status in one row, on its row 24, for a terminal
    // of 24 rows (null: none, rows 1 to 24 of `screen`). `first_line`: text
    // (UTF-8) the notice shows above itself.
    void frame(const Screen &screen, const Screen *status_row, const std::string &first_line,
               std::string &out);

private:
    Renderer renderer_;
    bool detachable_;
    int columns_ = 80, rows_ = 25;
    LayeredScreen short_{24};   // rows 1 to 23 and the one-row status
    std::string notice_;        // the notice drawn last, empty when none shows
};
