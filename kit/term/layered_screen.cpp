#include "kit/term/layered_screen.h"

const Screen &LayeredScreen::compose(const Screen &base, const Screen &layer) {
    if (base.version() == base_version_ && layer.version() == layer_version_) return shown_;
    for (int r = 1; r <= Screen::kRows; ++r) {
        const Screen &from = r >= first_row_ ? layer : base;
        for (int c = 1; c <= Screen::kCols; ++c)
            if (shown_.at(r, c) != from.at(r, c)) shown_.set(r, c, from.at(r, c));
    }
    if (shown_.row() != base.row() || shown_.col() != base.col())
        shown_.set_cursor(base.row(), base.col());
    shown_.set_attr(base.attr());
    base_version_ = base.version();
    layer_version_ = layer.version();
    return shown_;
}
