#include "term/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row per high nibble of the PC character set as a screen shows it.
const char *const kGlyphRows[16] = {
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼", "►◄↕‼¶§▬↨↑↓→←∟↔▲▼", " !\"#$%&'()*+,-./", "0123456789:;<=>?",
    "@ABCDEFGHIJKLMNO", "PQRSTUVWXYZ[\\]^_", "`abcdefghijklmno", "pqrstuvwxyz{|}~⌂",
    "ÇüéâäàåçêëèïîìÄÅ", "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ", "áíóúñÑªº¿⌐¬½¼¡«»", "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧", "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀", "αßΓπΣσµτΦΘΩδ∞φε∩", "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0",
};

TEST(Cp437, EveryGlyphMatchesThePcScreen) {
    for (int hi = 0; hi < 16; ++hi) {
        std::string row;
        for (int lo = 0; lo < 16; ++lo) cp437_glyph_utf8(static_cast<uint8_t>(hi * 16 + lo), row);
        EXPECT_EQ(row, kGlyphRows[hi]) << "row " << hi;
    }
}

TEST(Cp437, GlyphsNeverContainControlBytes) {
    for (int b = 0; b < 256; ++b) {
        std::string g;
        cp437_glyph_utf8(static_cast<uint8_t>(b), g);
        ASSERT_FALSE(g.empty());
        for (unsigned char c : g) EXPECT_FALSE(c < 0x20 || c == 0x7F) << "byte " << b;
    }
    EXPECT_EQ(static_cast<uint32_t>(cp437_glyph(0x00)), 0x20u);  // a blank cell, never U+0000
}

TEST(Cp437, TextKeepsControlBytesAndConvertsTheUpperHalf) {
    EXPECT_EQ(cp437_to_utf8(std::string("\x1b[1mA\r\n\x07\x7f", 9)), std::string("\x1b[1mA\r\n\x07\x7f", 9));
    EXPECT_EQ(cp437_to_utf8("\x80\xe1\xfe\xff"), "Çß■\u00a0");
    EXPECT_EQ(cp437_to_utf8(std::string("\0", 1)), std::string("\0", 1));
}

TEST(Cp437, EveryUpperByteRoundTrips) {
    for (int b = 0x80; b < 256; ++b)
        EXPECT_EQ(cp437_from_unicode(cp437_to_unicode(static_cast<uint8_t>(b))), b) << b;
    for (int b = 0; b < 0x80; ++b) EXPECT_EQ(cp437_from_unicode(static_cast<char32_t>(b)), b);
}

TEST(Cp437, ReverseMappingOfOtherCharacters) {
    struct Case {
        char32_t cp;
        int byte;
    } cases[] = {
        {0x03B2, 0xE1},  // beta looks like the PC's sharp s
        {0x263A, -1},    // a control-range glyph is not text
        {0x2302, -1},
        {0x20AC, -1},    // euro: not in CP437
        {0x1F600, -1},
        {0x00A0, 0xFF},
    };
    for (const auto &c : cases) EXPECT_EQ(cp437_from_unicode(c.cp), c.byte) << std::hex << static_cast<uint32_t>(c.cp);
}

TEST(Cp437, Utf8AppendEncodesEveryLength) {
    std::string s;
    utf8_append(s, U'A');
    utf8_append(s, 0xE9);
    utf8_append(s, 0x2591);
    utf8_append(s, 0x1F600);
    EXPECT_EQ(s, "Aé░\U0001F600");
    std::string bad;
    utf8_append(bad, 0xD800);
    utf8_append(bad, 0x110000);
    EXPECT_EQ(bad, "\uFFFD\uFFFD");
}

TEST(Utf8ToCp437, ConvertsAndReplacesWhatCp437Lacks) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"hello", "hello"},
        {"Grüße", "Gr\x81\xe1" "e"},
        {"░▒▓", "\xb0\xb1\xb2"},
        {"€ and 😀", "? and ?"},
        {"\xff", "?"},                  // never valid in UTF-8
        {"\x80x", "?x"},                // stray continuation byte
        {"\xc0\xaf", "??"},             // overlong '/': C0 is never a lead byte
        {"\xe0\x80\xaf", "?"},          // overlong in three bytes
        {"\xed\xa0\x80", "?"},          // a surrogate
        {"\xf4\x90\x80\x80", "?"},      // above U+10FFFF
        {"\xc3" "A", "?A"},             // cut short: the breaking byte still counts
        {"\xe2\x96" "\r", "?\r"},
    };
    for (const auto &c : cases) {
        Utf8ToCp437 conv;
        EXPECT_EQ(conv.convert(c.in), c.out) << c.in;
        EXPECT_FALSE(conv.pending());
    }
}

TEST(Utf8ToCp437, CharacterSplitAcrossReadsIsCompletedLater) {
    Utf8ToCp437 conv;
    std::string text = "a░b";  // the block is three bytes
    std::string out;
    out += conv.convert(text.substr(0, 2));
    EXPECT_TRUE(conv.pending());
    out += conv.convert(text.substr(2, 1));
    EXPECT_EQ(out, "a");
    out += conv.convert(text.substr(3));
    EXPECT_EQ(out, "a\xb0" "b");
}

}  // namespace
