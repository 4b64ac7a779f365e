// The page's keys as the bytes a sysop's terminal sends for them, the same
// that `attach` passes to the door, in sequences the door's console key
// decoder reads (term/keys.h). The shell key (Alt-J) has no name here, and
// nothing that goes to the door decodes as it: typed text carries no
// control character, and the Escape key is sent so that the decoder has
// settled it before the next byte comes, whenever that comes.
#pragma once
#include <string>
#include <string_view>

// The bytes for a key the page names ("F1", "Up", "Alt-H"); empty for a
// name that is none of them.
std::string_view web_key_bytes(std::string_view name);

// Typed text (UTF-8) as it goes to the door: control characters (C0, DEL,
// C1) and bytes that are no UTF-8 taken out.
std::string web_text_bytes(std::string_view utf8);
