// The caller's character set. The kit works in CP437; a caller on a UTF-8
// terminal gets UTF-8, converted here on the line. Unless the sysop forces
// one, an ANSI caller's terminal is asked which it shows (terminal_probe.h).
// What callers type is read as UTF-8 where it is valid UTF-8 whatever the
// charset, by the kit's key decoder.
#pragma once
#include <string>
#include <string_view>

#include "term/cp437.h"

class Utf8Charset {
public:
    // CP437 output to UTF-8. Bytes below 0x80 pass unchanged: control bytes
    // carry the terminal's escape sequences and line ends.
    static std::string encode(std::string_view cp437);

};

// The kit's name of a character set given by the sysop: "auto" (ask the
// caller's terminal), "cp437" or "utf8" (any case; "UTF-8" too), "" when it
// is none of them.
std::string charset_name(std::string_view name);
