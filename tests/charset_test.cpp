#include "kit/line/charset.h"

#include <gtest/gtest.h>

namespace {

TEST(CallerCharset, OutputBecomesUtf8AndControlsStay) {
    struct Case {
        std::string cp437, utf8;
    };
    const Case cases[] = {
        {"plain text", "plain text"},
        {"\x1b[1;33m\xB3\xC4\xDA\r\n", "\x1b[1;33m\u2502\u2500\u250C\r\n"},
        {"\x82t\x82", "\u00E9t\u00E9"},                       // été
        {"\xFF", "\u00A0"},                                   // non-breaking space
        {std::string("\x00\x07\x08\x0C\x1b\x7F", 6), std::string("\x00\x07\x08\x0C\x1b\x7F", 6)},
        {"\xE1\xF8\xFB", "\u00DF\u00B0\u221A"},
    };
    for (const auto &c : cases) EXPECT_EQ(Utf8Charset::encode(c.cp437), c.utf8) << c.utf8;
}

TEST(CallerCharset, EveryHighByteSurvivesTheRoundTrip) {
    Utf8Charset cs;
    for (int b = 0x80; b <= 0xFF; ++b) {
        std::string one(1, static_cast<char>(b));
        std::string utf8 = Utf8Charset::encode(one);
        EXPECT_GE(utf8.size(), 2u) << b;
        EXPECT_EQ(cs.decode(utf8), one) << b;
    }
}

TEST(CallerCharset, InputSplitAcrossReads) {
    Utf8Charset cs;
    std::string box = "\u2502";   // three bytes
    EXPECT_EQ(cs.decode(box.substr(0, 1)), "");
    EXPECT_EQ(cs.decode(box.substr(1, 1)), "");
    EXPECT_EQ(cs.decode(box.substr(2) + "a"), "\xB3" "a");
    std::string e = "\u00E9";
    EXPECT_EQ(cs.decode(e.substr(0, 1)), "");
    EXPECT_EQ(cs.decode(e.substr(1)), "\x82");
}

TEST(CallerCharset, UnknownAndMalformedInputBecomesQuestionMarks) {
    struct Case {
        std::string utf8, cp437;
    };
    const Case cases[] = {
        {"\u20AC", "?"},                 // euro sign: not in CP437
        {"\U0001F600x", "?x"},           // emoji
        {"\xC3" "a", "?a"},              // sequence cut short by ASCII
        {"\x80" "b", "?b"},              // stray continuation byte
        {"\xC0\xAF", "??"},              // overlong '/'
        {"\x1b[A\r", "\x1b[A\r"},        // arrow keys and Enter pass as they are
    };
    for (const auto &c : cases) {
        Utf8Charset cs;
        std::string got = cs.decode(c.utf8);
        // An overlong form may be reported as one or two replacements; what
        // matters is that no byte of it gets through as a character.
        if (c.utf8 == "\xC0\xAF") {
            EXPECT_FALSE(got.empty());
            EXPECT_EQ(got.find_first_not_of('?'), std::string::npos) << got;
            continue;
        }
        EXPECT_EQ(got, c.cp437) << c.cp437;
    }
}

}  // namespace
