/*
 * Maps a terminal type to a newly made encoder, which the caller then owns.
 */
#include "kit/encoder.h"

#include "kit/ansi_encoder.h"
#include "kit/avatar_encoder.h"
#include "kit/plain_encoder.h"

std::unique_ptr<Encoder> make_encoder(Terminal t) {
    switch (t) {
    case Terminal::Ansi: return std::make_unique<AnsiEncoder>();
    case Terminal::Avatar: return std::make_unique<AvatarEncoder>();
    case Terminal::Plain: break;
    }
    // Reached for Plain and for a value outside the enumerators.
    return std::make_unique<PlainEncoder>();
}
