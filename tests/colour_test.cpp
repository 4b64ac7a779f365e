#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kit/config/colour.h"
#include "kit/config/config.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"

namespace {
class ColourConfig : public ::testing::Test {
protected:
    void SetUp() override {
        kit_reset();
        for (int i = 0; i < OD_COLOUR_NAMES; ++i)
            std::strcpy(od_control.od_colour_names[i], default_config_colours[i]);
    }
    void TearDown() override { kit_reset(); }

    static int colour(const char *text) {
        std::string copy = text;
        return od_colour_config(copy.data());
    }
};
}  // namespace

TEST_F(ColourConfig, DescriptionsGiveAttributes) {
    struct Case {
        const char *description;
        int attr;
    } cases[] = {
        // The door's own.
        {"bright", 0x0F}, {"bright red", 0x0C}, {"bright green", 0x0A}, {"dark green", 0x02},
        {"red", 0x04}, {"black white", 0x70}, {"blue white", 0x71}, {"red white", 0x74},
        {"black black", 0x00},
        // Case, order of modifiers, third colour word, blink.
        {"Bright Green", 0x0A}, {"BRIGHT GREEN", 0x0A}, {"GREEN BRIGHT", 0x0A},
        {"RED BLUE CYAN", 0x34}, {"BRIGHT WHITE BLUE FLASHING", 0x9F}, {"FLASHING", 0x87},
        // The aliases and the dark yellow.
        {"brown", 0x06}, {"yellow", 0x06}, {"bright yellow", 0x0E}, {"grey blue", 0x17},
        {"white", 0x07},
        // Nothing usable gives light grey on black.
        {"", 0x07}, {"   ", 0x07}, {"dark light", 0x07}, {"\tred\t\tblue ", 0x14},
        // A word is compared whole: a colour word with more letters is no colour.
        {"redd", 0x07}, {"re", 0x07},
        {"greenxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 0x07},
    };
    for (const Case &c : cases) EXPECT_EQ(colour(c.description), c.attr) << '"' << c.description << '"';
}

TEST_F(ColourConfig, StopsAtTheCheckCharacterAndRecordsWhere) {
    const char text[] = "bright red`rest `blue`";
    const char *end = nullptr;
    EXPECT_EQ(colour_description(text, '`', &end), 0x0C);
    EXPECT_EQ(end, text + 10);

    const char whole[] = "red blue";
    EXPECT_EQ(colour_description(whole, 0, &end), 0x14);
    EXPECT_EQ(end, whole + 8);

    // Read on its own, a description runs to the string's end.
    char joined[] = "red`blue";
    EXPECT_EQ(od_colour_config(joined), 0x07);
    EXPECT_EQ(colour_description(joined, '`', &end), 0x04);
    EXPECT_EQ(end, joined + 3);
}

TEST_F(ColourConfig, NamesComeFromTheTableByPosition) {
    // Words of another language: the meaning stays with the position.
    const char *german[] = {"SCHWARZ", "BLAU", "GRUEN", "ZYAN",  "ROT",   "LILA",
                            "GELB",    "WEISS", "BRAUN", "GRAU", "HELL", "BLINKEND"};
    for (int i = 0; i < OD_COLOUR_NAMES; ++i) std::strcpy(od_control.od_colour_names[i], german[i]);
    EXPECT_EQ(colour("hell gruen"), 0x0A);
    EXPECT_EQ(colour("braun grau blinkend"), 0xF6);
    EXPECT_EQ(colour("bright green"), 0x07);
}
