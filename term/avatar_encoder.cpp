#include "term/avatar_encoder.h"

#include <algorithm>

#include "term/cell_painter.h"
#include "term/screen.h"

namespace {
constexpr char AVT = 0x16;
void byte(std::string &out, int b) { out += static_cast<char>(b & 0xFF); }
}  // namespace

void AvatarEncoder::attrib(std::string &out, int known, int attr, bool full) {
    attr &= 0xFF;
    if (!full && known == attr) return;
    if (!full && known >= 0 && (known | 0x80) == attr) {
        byte(out, AVT);  // only blink to add
        byte(out, 0x02);
        return;
    }
    // Parameters are 7-bit: ^V^A carries no blink, ^V^B adds it.
    byte(out, AVT);
    byte(out, 0x01);
    byte(out, attr & 0x7F);
    if (attr & 0x80) {
        byte(out, AVT);
        byte(out, 0x02);
    }
}

void AvatarEncoder::cursor(std::string &out, int row, int col) {
    byte(out, AVT);
    byte(out, 0x08);
    byte(out, std::clamp(row, 1, Screen::kRows));
    byte(out, std::clamp(col, 1, Screen::kCols));
}

void AvatarEncoder::clear_line(std::string &out) {
    byte(out, AVT);
    byte(out, 0x07);
}

void AvatarEncoder::clear_screen(std::string &out, bool rip) {
    if (rip) out += "!|*";
    byte(out, 0x0C);
}

// ^V^J leaves the cursor where it is: cx.row and cx.col need nothing sent.
void AvatarEncoder::scroll(EncodeContext cx, const Screen &, Screen &, Area area, int lines,
                           int attr) {
    int height = area.bottom - area.top + 1;
    lines = std::clamp(lines, 0, height);
    if (lines == 0) return;  // 0 means "blank it all" to some terminals: never sent
    // The freed rows take the terminal's current attribute.
    attrib(cx.out, cx.known, attr, false);
    cx.known = attr & 0xFF;
    byte(cx.out, AVT);
    byte(cx.out, 0x0A);
    byte(cx.out, lines);
    byte(cx.out, area.top);
    byte(cx.out, area.left);
    byte(cx.out, area.bottom);
    byte(cx.out, area.right);
}

void AvatarEncoder::redraw(EncodeContext cx, const Screen &screen, Area area) {
    CellPainter::redraw(*this, cx, screen, area);
}
