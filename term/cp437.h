// Code page 437 and Unicode: the PC's character set as a Linux terminal
// shows it, and UTF-8 text typed on such a terminal turned back into CP437.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The glyph a PC screen shows for a byte, the control range included
// (0x01 is a smiling face); 0x00 is a blank cell (U+0020).
char32_t cp437_glyph(uint8_t byte);

// A byte of CP437 text: 0x00-0x7F are ASCII and stay what they are (control
// bytes keep their meaning), 0x80-0xFF are the IBM437 characters.
char32_t cp437_to_unicode(uint8_t byte);

// The CP437 byte for a character of text, -1 when CP437 has none. ASCII maps
// to itself; the screen glyphs of the control range do not map back.
int cp437_from_unicode(char32_t cp);

// UTF-8 of one code point appended to `out` (invalid code points as U+FFFD).
void utf8_append(std::string &out, char32_t cp);

// CP437 text to UTF-8; control bytes pass unchanged.
std::string cp437_to_utf8(std::string_view cp437);
// One byte of CP437 text, appended as UTF-8.
void cp437_to_utf8(uint8_t byte, std::string &out);
// The screen glyph of one byte, appended as UTF-8 (never a control byte).
void cp437_glyph_utf8(uint8_t byte, std::string &out);

// Assembles code points from UTF-8 bytes that may arrive in pieces.
// Malformed input (a stray continuation byte, an overlong form, a surrogate,
// a sequence cut short by another lead byte) gives U+FFFD; the byte that cut
// a sequence short starts afresh.
class Utf8Decoder {
public:
    static constexpr char32_t kReplacement = 0xFFFD;

    // Feeds one byte; returns how many code points it completed (0 to 2)
    // and stores them in `out`.
    int feed(uint8_t byte, char32_t out[2]);
    // True while a sequence is half read.
    bool pending() const { return need_ > 0; }
    void reset() { need_ = 0; }

private:
    char32_t cp_ = 0;
    char32_t min_ = 0;  // smallest code point the sequence's length allows
    int need_ = 0;      // continuation bytes still expected
};

// The caller's or the sysop's UTF-8 text to CP437, one byte per character;
// characters CP437 lacks and malformed input become '?'. A character split
// across calls is completed by the next one.
class Utf8ToCp437 {
public:
    void feed(uint8_t byte, std::string &out);
    std::string convert(std::string_view utf8);
    bool pending() const { return decoder_.pending(); }

private:
    Utf8Decoder decoder_;
};
