// ANSI-BBS: what ANSI.SYS and the PC-style BBS terminals agree on (SGR, CUP,
// EL, ED). Scrolling is done by redrawing, since ANSI.SYS has no regions.
#pragma once
#include "kit/term/encoder.h"

class AnsiEncoder : public Encoder {
public:
    bool can_position() const override { return true; }
    void attrib(std::string &out, int known, int attr, bool full) override;
    void cursor(std::string &out, int row, int col) override;
    void clear_line(std::string &out) override;
    void clear_screen(std::string &out, bool rip) override;
    void scroll(EncodeContext cx, const Screen &before, Screen &after, Area area, int lines,
                int attr) override;
    void redraw(EncodeContext cx, const Screen &screen, Area area) override;
};
