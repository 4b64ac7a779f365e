// The caller's screen as the kit holds it, written at exit into the file
// QUORTELA_CALLER_SCREEN names: for checking from outside, with a terminal
// emulator fed the bytes the caller received, that the kit's picture of the
// caller's terminal is what the terminal shows. Unset, nothing is written.
//
// The file: a first line "KIND CHARSET ROW COL" (ansi, avatar, rip or plain;
// cp437 or utf8; the cursor, 1-based), then 25 lines of 80 cells, each as
// four hex digits: character, then attribute.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kit/kernel_parts.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "kit/kit_screens.h"

void caller_screen_write() {
    const char *path = std::getenv("QUORTELA_CALLER_SCREEN");
    if (!path || !*path || !kit.line) return;
    const char *kind = od_control.user_rip       ? "rip"
                       : kit.terminal == Terminal::Avatar ? "avatar"
                       : kit.terminal == Terminal::Ansi   ? "ansi"
                                                          : "plain";
    const Screen &s = kit.caller;
    const std::string charset = kit_caller_utf8() ? "utf8" : "cp437";
    std::string text = std::string(kind) + " " + charset + " " + std::to_string(s.row()) +
                       " " + std::to_string(s.col()) + "\n";
    char cell[5];
    for (int r = 1; r <= Screen::kRows; ++r) {
        for (int c = 1; c <= Screen::kCols; ++c) {
            std::snprintf(cell, sizeof cell, "%02x%02x", s.at(r, c).ch, s.at(r, c).attr);
            text += cell;
        }
        text += '\n';
    }
    if (FILE *f = std::fopen(path, "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}
