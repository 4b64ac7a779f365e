/*
 * Picks the encoder for a terminal kind and gives encoders without a repaint of their own the
 * shared one.
 */
#include "term/encoder.h"

#include "term/ansi_encoder.h"
#include "term/avatar_encoder.h"
#include "term/cell_painter.h"
#include "term/plain_encoder.h"

std::unique_ptr<Encoder> make_encoder(Terminal t, bool vt) {
    switch (t) {
    case Terminal::Ansi: return std::make_unique<AnsiEncoder>(vt);
    case Terminal::Avatar: return std::make_unique<AvatarEncoder>();
    case Terminal::Plain: break;
    }
    // Also reached by a value outside the enum, so the result is never null.
    return std::make_unique<PlainEncoder>();
}

void Encoder::repaint(EncodeContext cx, const Screen &before, Screen &after, Area area) {
    CellPainter::repaint(*this, cx, before, after, area, -1);
}
