// What the sysop's console shows: a screen with a layer of rows laid over
// it (the kit's status line over rows 24 and 25 of the local screen). The
// layer hides the rows beneath it without changing them.
#pragma once
#include <cstdint>

#include "term/screen.h"

class LayeredScreen {
public:
    // Rows first_row..25 come from the layer, the rest (and the cursor) from
    // the base.
    explicit LayeredScreen(int first_row) : first_row_(first_row) {}

    // The composed screen, brought up to date row by row (only the rows
    // changed since the last call), cell by cell within them, so its
    // version moves only when something shown changed.
    const Screen &compose(const Screen &base, const Screen &layer);
    int first_row() const { return first_row_; }

private:
    int first_row_;
    Screen shown_;
    uint64_t base_version_ = UINT64_MAX, layer_version_ = UINT64_MAX;
    // The row versions of base and layer last copied, row by row.
    uint64_t base_seen_[Screen::kRows] = {}, layer_seen_[Screen::kRows] = {};
    bool first_ = true;
};
