/*
 * Merges two screens into shown_ in two steps: row versions choose which rows to examine, then a
 * cell comparison decides whether each is copied.
 */
#include "term/layered_screen.h"

#include <bit>

const Screen &LayeredScreen::compose(const Screen &base, const Screen &layer) {
    if (base.version() == base_version_ && layer.version() == layer_version_) return shown_;
    // Rows above first_row_ come from the base, the rest from the layer.
    const uint32_t from_base =
        first_row_ > Screen::kRows ? Screen::kAllRows : (uint32_t{1} << (first_row_ - 1)) - 1;
    uint32_t rows = Screen::kAllRows;
    // On the first call the seen arrays hold only zeros, so no row can be ruled out.
    if (!first_) {
        // A screen whose version has not moved has no changed row.
        rows = 0;
        if (base.version() != base_version_) rows |= base.rows_changed(base_seen_) & from_base;
        if (layer.version() != layer_version_)
            rows |= layer.rows_changed(layer_seen_) & ~from_base & Screen::kAllRows;
    }
    // Bit 0 is row 1: with first_row_ 24, from_base is 0x7FFFFF, rows 1 to 23.
    for (; rows != 0; rows &= rows - 1) {
        const int r = std::countr_zero(rows) + 1;
        const bool from_layer = r >= first_row_;
        const Screen &from = from_layer ? layer : base;
        (from_layer ? layer_seen_ : base_seen_)[r - 1] = from.row_version(r);
        // The row's version is noted even when its cells match, which spares comparing it again
        // until it changes.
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
