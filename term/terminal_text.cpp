/*
 * Sorts a caller's bytes into those dropped, those handled here as tab or form feed, and the rest,
 * which go to Screen::put().
 */
#include "term/terminal_text.h"

#include <algorithm>

#include "term/avatar_encoder.h"

namespace {

bool ansi_drops(unsigned char b) {
    if (b == 0x7F) return true;
    if (b >= 0x20) return false;
    return b != '\r' && b != '\n' && b != '\b' && b != '\t' && b != 0x0C;
}

}  // namespace

void terminal_write(Screen &screen, Terminal terminal, std::string_view bytes) {
    for (char ch : bytes) {
        unsigned char b = static_cast<unsigned char>(ch);
        if (terminal == Terminal::Ansi && ansi_drops(b)) continue;
        if (b == '\t') {
            // Columns 1 to 8 go to 9, and 9 to 16 go to 17; from 73 on, the result 81 is held at
            // 80.
            int next = ((screen.col() - 1) / 8 + 1) * 8 + 1;
            screen.set_cursor(screen.row(), std::min(next, Screen::kCols));
        } else if (b == 0x0C) {
            if (terminal == Terminal::Avatar) screen.set_attr(kAvatarClearAttr);
            screen.clear_all(screen.attr());
        } else {
            screen.put(b);
        }
    }
}
