// Text a door sends the sysop's tools (a caller's name, a page's reason, a
// state, a notice) made fit for the sysop's terminal. A door's text is
// UTF-8; bytes that are not (a door of an older version sends CP437) are
// taken as CP437. Control characters never reach the terminal: C0 ones and
// DEL are shown as the glyphs a PC screen gives them, C1 ones and the
// characters that turn text around (bidirectional overrides, line and
// paragraph separators) are blanked. The same text comes out for every
// socket a tool reads, whoever serves it.
#pragma once
#include <string>
#include <string_view>

std::string door_text(std::string_view bytes);
// The characters door_text() blanks: C1 controls and those that turn text
// around.
bool door_text_blanks(char32_t cp);
