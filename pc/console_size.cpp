/*
 * Writes the screen's changes to `out`, or, on a console too small for it, a size notice once
 * until it fits again.
 */
#include "pc/console_size.h"

std::string console_size_notice(int columns, int rows) {
    return "\x1b[0m\x1b[H\x1b[2J\x1b[?25hQuOrTeLa needs an 80x25 console; this one is " +
           std::to_string(columns) + "x" + std::to_string(rows);
}

void console_frame(Renderer &renderer, bool &notice_shown, int columns, int rows,
                   const Screen &screen, std::string &out) {
    if (!console_fits(columns, rows)) {
        if (notice_shown) return;
        notice_shown = true;
        // The notice wipes the display, so the renderer must forget what it drew.
        renderer.invalidate();
        out += console_size_notice(columns, rows);
        return;
    }
    notice_shown = false;
    renderer.update(screen, out);
}
