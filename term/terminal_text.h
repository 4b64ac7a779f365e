// Text as a caller's terminal shows it: the teletype rules of each terminal
// kind for the bytes that are no glyph. A PC-style terminal (AVATAR, plain
// text) draws nearly every byte as its CP437 glyph; an ANSI-BBS terminal
// acts on or drops the control bytes instead.
#pragma once
#include <string_view>

#include "term/encoder.h"
#include "term/screen.h"

// Every terminal: CR, LF, BS and BEL as the teletype takes them, TAB to the
// next multiple of eight (never past column 80), a form feed clears the
// screen and homes the cursor (AVATAR: in attribute 3, which it then keeps).
// ANSI also draws nothing for NUL, DEL, ESC and the other control bytes.
void terminal_write(Screen &screen, Terminal terminal, std::string_view bytes);
