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

// What UTF-8 callers type comes back through the caller's key decoder
// (keys_test: CallerKeys).

}  // namespace
