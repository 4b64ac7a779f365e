/*
 * Merges two screens into a kept third, rows above first_row_ from the base and the rest from the
 * layer, with row versions sparing the rows that did not change.
 */
#include "kit/term/layered_screen.h"

const Screen &LayeredScreen::compose(const Screen &base, const Screen &layer) {
    if (base.version() == base_version_ && layer.version() == layer_version_) return shown_;
    for (int r = 1; r <= Screen::kRows; ++r) {
        const bool from_layer = r >= first_row_;
        const Screen &from = from_layer ? layer : base;
        uint64_t &seen = row_seen_[r - 1][from_layer];
        if (!first_ && seen == from.row_version(r)) continue;
        seen = from.row_version(r);
        // A new row version may still carry the same cells, and shown_ is then left untouched.
        int first, last;
        if (shown_.row_difference(from, r, first, last)) shown_.copy_row(from, r);
    }
    first_ = false;
    if (shown_.row() != base.row() || shown_.col() != base.col())
        shown_.set_cursor(base.row(), base.col());
    shown_.set_attr(base.attr());
    base_version_ = base.version();
    layer_version_ = layer.version();
    return shown_;
}
