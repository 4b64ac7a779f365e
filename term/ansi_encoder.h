// ANSI-BBS: what ANSI.SYS and the PC-style BBS terminals agree on (SGR, CUP,
// EL, ED). Scrolling is done by redrawing, since ANSI.SYS has no regions;
// a terminal that answered as a VT-class one scrolls by scroll region
// (DECSTBM and delete lines, which every VT102-class terminal has) where
// that costs fewer bytes.
#pragma once
#include "term/encoder.h"

class AnsiEncoder : public Encoder {
public:
    explicit AnsiEncoder(bool vt = false) : vt_(vt) {}
    bool can_position() const override { return true; }
    void attrib(std::string &out, int known, int attr, bool full) override;
    void cursor(std::string &out, int row, int col) override;
    void clear_line(std::string &out) override;
    void clear_screen(std::string &out, bool rip) override;
    void scroll(EncodeContext cx, const Screen &before, Screen &after, Area area, int lines,
                int attr) override;
    void redraw(EncodeContext cx, const Screen &screen, Area area) override;

private:
    // The scroll by region, then the cells that still differ: false when a
    // region cannot do it.
    bool region_scroll(EncodeContext cx, const Screen &before, Screen &after, Area area, int lines,
                       int attr);
    bool vt_;
};
