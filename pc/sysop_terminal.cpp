/*
 * Passes size changes and typed bytes to the view and key decoder, and collects frames and bells
 * in one output buffer.
 */
#include "pc/sysop_terminal.h"

void SysopTerminal::resize(int columns, int rows) {
    const bool was_usable = view_.usable();
    view_.set_size(columns, rows);
    if (was_usable && !view_.usable()) keys_.reset();
}

void SysopTerminal::type(std::string_view bytes, int64_t now_ms) {
    if (!bytes.empty() && view_.usable()) keys_.feed(bytes, now_ms);
}

bool SysopTerminal::frame(const Screen &screen, const Screen *status_row, const std::string &first_line) {
    if (!out_.empty()) return false;
    // Drawn straight into the empty output buffer.
    view_.frame(screen, status_row, first_line, out_);
    return true;
}

void SysopTerminal::bell() {
    // Tested before the append, so bells alone stop at exactly kMaxPending bytes.
    if (out_.size() < kMaxPending) out_ += "\a";
}
