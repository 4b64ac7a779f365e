#include "term/console_view.h"

#include "term/console_size.h"

void ConsoleView::set_size(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    renderer_.set_rows(rows >= kConsoleRows ? kConsoleRows : kConsoleMinRows);
    invalidate();
}

bool ConsoleView::usable() const { return console_usable(columns_, rows_); }

void ConsoleView::invalidate() {
    renderer_.invalidate();
    notice_.clear();
}

void ConsoleView::set_mode(ColourMode mode) {
    renderer_.set_mode(mode);
    notice_.clear();
}

void ConsoleView::frame(const Screen &screen, const Screen *status_row,
                        const std::string &first_line, std::string &out) {
    if (!usable()) {
        std::string notice = "\x1b[0m\x1b[H\x1b[2J";
        int row = 0;
        for (const std::string &line : console_size_notice(columns_, rows_, detachable_, first_line)) {
            if (++row > rows_) break;
            notice += "\x1b[" + std::to_string(row) + ";1H" + line;
        }
        notice += "\x1b[?25h";
        if (notice == notice_) return;
        notice_ = notice;
        renderer_.invalidate();
        out += notice;
        return;
    }
    notice_.clear();
    if (rows_ < kConsoleRows && status_row)
        renderer_.update(short_.compose(screen, *status_row), out);
    else
        renderer_.update(screen, out);
}
