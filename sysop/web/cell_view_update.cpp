#include "sysop/web/cell_view_update.h"

#include <nlohmann/json.hpp>

#include "term/cp437.h"

std::string CellViewUpdate::next(const CellView &view, int node) {
    const bool full = !sent_any_;
    nlohmann::ordered_json runs = nlohmann::ordered_json::array();
    for (int r = 0; r < CellView::kRows; ++r) {
        for (int c = 0; c < CellView::kCols;) {
            const WebCell &first = view.at(r, c);
            if (!full && first == cells_[r][c]) {
                ++c;
                continue;
            }
            std::string text;
            int start = c;
            for (; c < CellView::kCols; ++c) {
                const WebCell &cell = view.at(r, c);
                if (cell.attr != first.attr || (!full && cell == cells_[r][c])) break;
                utf8_append(text, cell.ch);
                cells_[r][c] = cell;
            }
            runs.push_back({r, start, std::move(text), first.attr});
        }
    }
    int row = view.cursor_visible() ? view.cursor_row() : -1;
    int col = view.cursor_visible() ? view.cursor_col() : -1;
    if (!full && runs.empty() && row == cursor_row_ && col == cursor_col_) return "";
    sent_any_ = true;
    cursor_row_ = row;
    cursor_col_ = col;
    nlohmann::ordered_json m = {{"t", "screen"}, {"node", node}, {"full", full}, {"runs", std::move(runs)}};
    m["cursor"] = row < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json::array({row, col});
    return m.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
