// What the sysop's tools print of a door's words: UTF-8 as it came, CP437
// bytes of an older door as their characters, and never a control sequence
// for the sysop's terminal.
#include "sysop/door_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DoorText, ControlsNeverReachTheTerminal) {
    struct Case {
        const char *what;
        std::string in, out;
    };
    const Case cases[] = {
        {"plain text", "John Smith", "John Smith"},
        {"UTF-8 stays", "Ren\xC3\xA9 M\xC3\xBCller", "Ren\xC3\xA9 M\xC3\xBCller"},
        {"CP437 bytes become their characters", std::string("Ren\x82 \x9B\x9D"),
         "Ren\xC3\xA9 \xC2\xA2\xC2\xA5"},
        {"OSC 52 and BEL as glyphs", "a\x1b]52;c;eA==\x07z", "a\xE2\x86\x90]52;c;eA==\xE2\x80\xA2z"},
        {"NUL blank, DEL a house", std::string("a\0b\x7f", 4), "a b\xE2\x8C\x82"},
        {"C1 CSI and OSC blanked", "x\xC2\x9B" "31m\xC2\x9D" "0;t\xC2\x9Cy", "x 31m 0;t y"},
        {"text turned around blanked", "ab\xE2\x80\xAE" "cd\xE2\x81\xA6", "ab cd "},
        {"a sequence cut short", "a\xE2\x82", "a\xCE\x93\xC3\xA9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string got = door_text(c.in);
        EXPECT_EQ(got, c.out);
        for (unsigned char b : got) EXPECT_TRUE(b >= 0x20 && b != 0x7F) << "control byte " << int(b);
        for (size_t i = 0; i + 1 < got.size(); ++i)
            EXPECT_FALSE(static_cast<unsigned char>(got[i]) == 0xC2 &&
                         static_cast<unsigned char>(got[i + 1]) >= 0x80 &&
                         static_cast<unsigned char>(got[i + 1]) <= 0x9F)
                << "a C1 control";
    }
}

}  // namespace
