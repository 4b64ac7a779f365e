/*
 * Turns bytes of uncertain encoding into UTF-8, one character per pass and without shared state.
 * Each pass first tries a strict UTF-8 decode and falls back to CP437 for a single byte; the
 * resulting code point then becomes a glyph, a blank or itself.
 */
#include "sysop/door_text.h"

#include <cstdint>

#include "term/cp437.h"

namespace {

// The code point of a well-formed UTF-8 sequence at the start of `s`, and its
// length; 0 when the bytes there are not one.
size_t utf8_at(std::string_view s, char32_t &cp) {
    // Reads b(0) unchecked, so `s` must not be empty; the loop in door_text() sees to that.
    auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    uint8_t lead = b(0);
    size_t len = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                                  : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || len > s.size()) return 0;
    cp = len == 1 ? lead : len == 2 ? lead & 0x1F : len == 3 ? lead & 0x0F : lead & 0x07;
    for (size_t i = 1; i < len; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    // Least code point for each length, which rejects overlong forms: C0 AF decodes to 0x2F, below
    // 0x80, and so is no sequence.
    static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

bool door_text_blanks(char32_t cp) {
    return (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x061C ||
           cp == 0x200E || cp == 0x200F;
}

std::string door_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t cp = 0;
        size_t len = utf8_at(bytes, cp);
        // Just one byte is consumed, so decoding resumes at the next: a lone 0x82 becomes é and
        // the text after it is unaffected.
        if (len == 0) {  // not UTF-8: a CP437 byte
            cp = cp437_to_unicode(static_cast<uint8_t>(bytes[0]));
            len = 1;
        }
        bytes.remove_prefix(len);
        if (cp < 0x20 || cp == 0x7F)
            cp437_glyph_utf8(static_cast<uint8_t>(cp), out);
        else if (door_text_blanks(cp))
            out += ' ';
        else
            utf8_append(out, cp);
    }
    return out;
}
