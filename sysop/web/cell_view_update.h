// What one browser was last sent of a CellView, and the "screen" message
// that brings it up to the view now: the whole screen the first time, then
// only the cells that changed (a run is cells side by side in one row and
// one attribute), the cursor with each message ([row, col], null while
// hidden).
//
//   {"t":"screen","node":1,"full":true,"runs":[[0,0,"Top : John",7],...],
//    "cursor":[12,5]}
#pragma once
#include <string>

#include "sysop/web/cell_view.h"

class CellViewUpdate {
public:
    // The message for `view` of node `node`; "" when the browser shows it
    // already. What it carries counts as sent.
    std::string next(const CellView &view, int node);
    // The browser's screen is unknown: the next message is a full one.
    void invalidate() { sent_any_ = false; }

private:
    bool sent_any_ = false;
    WebCell cells_[CellView::kRows][CellView::kCols];
    int cursor_row_ = -1, cursor_col_ = -1;   // -1: hidden
};
