// AVATAR/0+: binary commands with raw-byte parameters; scrolls an area with
// ^V^J instead of redrawing it.
#pragma once
#include "term/encoder.h"

class AvatarEncoder : public Encoder {
public:
    bool can_position() const override { return true; }
    void attrib(std::string &out, int known, int attr, bool full) override;
    void cursor(std::string &out, int row, int col) override;
    void clear_line(std::string &out) override;
    // The terminal's attribute is 3 afterwards (^L sets it).
    void clear_screen(std::string &out, bool rip) override;
    void scroll(EncodeContext cx, const Screen &before, Screen &after, Area area, int lines,
                int attr) override;
    void redraw(EncodeContext cx, const Screen &screen, Area area) override;
};

// The attribute an AVATAR terminal takes after its clear screen.
constexpr int kAvatarClearAttr = 0x03;
