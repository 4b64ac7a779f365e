// A plain-text caller: no colour, no cursor placement; only the form feed
// for a clear screen.
#pragma once
#include "term/encoder.h"

class PlainEncoder : public Encoder {
public:
    bool can_position() const override { return false; }
    void attrib(std::string &, int, int, bool) override {}
    void cursor(std::string &, int, int) override {}
    void clear_line(std::string &) override {}
    void clear_screen(std::string &out, bool rip) override;
    void scroll(EncodeContext, const Screen &, Screen &, Area, int, int) override {}
    void repaint(EncodeContext, const Screen &, Screen &, Area) override {}
    void redraw(EncodeContext, const Screen &, Area) override {}
};
