// AVATAR/0+: binary commands with raw-byte parameters; scrolls an area with
// ^V^J instead of redrawing it.
#pragma once
#include "kit/term/encoder.h"

class AvatarEncoder : public Encoder {
public:
    bool can_position() const override { return true; }
    void attrib(std::string &out, int known, int attr, bool full) override;
    void cursor(std::string &out, int row, int col) override;
    void clear_line(std::string &out) override;
    // The terminal's attribute is 3 afterwards (^L sets it).
    void clear_screen(std::string &out, bool rip) override;
    void scroll(std::string &out, const Screen &before, const Screen &after, int left, int top,
                int right, int bottom, int lines, int attr, int &known, int cursor_row,
                int cursor_col) override;
    void redraw(std::string &out, const Screen &screen, int left, int top, int right, int bottom,
                int &known, int cursor_row, int cursor_col) override;
};

// The attribute an AVATAR terminal takes after its clear screen.
constexpr int kAvatarClearAttr = 0x03;
