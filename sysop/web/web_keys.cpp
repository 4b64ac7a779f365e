#include "sysop/web/web_keys.h"

#include <cstdint>

#include "term/cp437.h"

namespace {

struct NamedKey {
    std::string_view name;
    std::string_view bytes;
};

// A lone ESC is the Escape key only once the decoder's escape timeout has
// passed with no byte after it: a letter typed just after would make it an
// Alt key (Escape then "j" the shell key). ESC ESC is the Escape key at once,
// the second ESC starting a sequence that Ctrl-A ends as nothing (Ctrl+Alt
// keys have no PC code), so the decoder is back where it was.
constexpr NamedKey kKeys[] = {
    {"Escape", "\x1b\x1b\x01"},
    {"Enter", "\r"},
    {"Backspace", "\x7f"},
    {"Tab", "\t"},
    {"Up", "\x1b[A"},
    {"Down", "\x1b[B"},
    {"Right", "\x1b[C"},
    {"Left", "\x1b[D"},
    {"Home", "\x1b[H"},
    {"End", "\x1b[F"},
    {"Delete", "\x1b[3~"},
    {"PageUp", "\x1b[5~"},
    {"PageDown", "\x1b[6~"},
    {"F1", "\x1bOP"},
    {"F2", "\x1bOQ"},
    {"F3", "\x1bOR"},
    {"F4", "\x1bOS"},
    {"F5", "\x1b[15~"},
    {"F6", "\x1b[17~"},
    {"F7", "\x1b[18~"},
    {"F8", "\x1b[19~"},
    {"F9", "\x1b[20~"},
    {"F10", "\x1b[21~"},
    {"Alt-H", "\x1bh"},
    {"Alt-L", "\x1bl"},
    {"Alt-K", "\x1bk"},
    {"Alt-D", "\x1b" "d"},
};

}  // namespace

std::string_view web_key_bytes(std::string_view name) {
    for (const NamedKey &k : kKeys)
        if (k.name == name) return k.bytes;
    return {};
}

std::string web_text_bytes(std::string_view utf8) {
    std::string out;
    Utf8Decoder decoder;
    for (char byte : utf8) {
        char32_t cps[2];
        int n = decoder.feed(static_cast<uint8_t>(byte), cps);
        for (int i = 0; i < n; ++i) {
            char32_t cp = cps[i];
            if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == Utf8Decoder::kReplacement) continue;
            utf8_append(out, cp);
        }
    }
    return out;
}
