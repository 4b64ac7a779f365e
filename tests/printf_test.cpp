#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "term/screen.h"
#include "kit/config/config.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "tests/support/caller_screen.h"
#include "tests/support/kit_fixture.h"

namespace {
// A started kit with a scripted ANSI caller, without a drop file or od_init.
class Printf : public KitFixture {
protected:
    void SetUp() override {
        KitFixture::SetUp();
        line_ = line;
        kit.started = true;
        od_control.user_attribute = 0x02;
        od_control.od_colour_delimiter = '`';
        od_control.od_colour_char = '@';
        for (int i = 0; i < OD_COLOUR_NAMES; ++i)
            std::strcpy(od_control.od_colour_names[i], default_config_colours[i]);
        od_set_attrib(0x07);
        line_->clear_sent();
    }
    void TearDown() override {
        od_control.od_ker_exec = nullptr;
        KitFixture::TearDown();
    }

    CallerScreen caller() const {
        CallerScreen s;
        s.feed("\x1b[0m");  // the state the fixture left the terminal in
        s.feed(line_->sent());
        return s;
    }
    // Characters and attributes of local row 1, columns 1..n.
    static std::vector<Cell> local_row(int n) {
        std::vector<Cell> v;
        for (int c = 1; c <= n; ++c) v.push_back(kit.screen.at(1, c));
        return v;
    }
    ScriptedLine *line_ = nullptr;
};

// Whatever od_printf did, a description read on its own afterwards stops
// only at its end: the delimiter is no stop there, so "red`blue" is one
// word that names no colour.
bool description_reads_to_its_end() {
    char text[] = "red`blue";
    return od_colour_config(text) == 0x07;
}

// A text whose codes are the test's, given as the format itself.
void print_format(const char *format) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
    od_printf(format);
#pragma GCC diagnostic pop
}

std::vector<Cell> cells(const std::string &text, std::initializer_list<int> attrs) {
    std::vector<Cell> v;
    auto a = attrs.begin();
    for (char ch : text) v.push_back(Cell{static_cast<uint8_t>(ch), static_cast<uint8_t>(*a++)});
    return v;
}
}  // namespace

TEST_F(Printf, RunsInTheirColoursOnBothScreens) {
    od_printf("`red`<`bright red`*`red`> ");
    std::vector<Cell> want = cells("<*> ", {0x04, 0x0C, 0x04, 0x04});
    EXPECT_EQ(local_row(4), want);
    CallerScreen s = caller();
    for (int c = 1; c <= 4; ++c) EXPECT_EQ(s.at(1, c), want[c - 1]) << c;
    EXPECT_EQ(line_->sent(), "\x1b[31m<\x1b[1m*\x1b[0;31m> ");
    EXPECT_EQ(od_control.od_cur_attrib, 0x04);
    EXPECT_TRUE(description_reads_to_its_end());
}

TEST_F(Printf, DividerBarTextOfTheChat) {
    od_printf("  `black white`Top : `blue white`%s  `black white`Bottom : `blue white`%s  "
              "`red white`'/' = Command",
              "Al", "Bo");
    CallerScreen s = caller();
    EXPECT_EQ(s.row_text(1), "  Top : Al  Bottom : Bo  '/' = Command");
    struct {
        int col, attr;
    } spots[] = {{1, 0x07}, {3, 0x70}, {9, 0x71}, {13, 0x70}, {22, 0x71}, {26, 0x74}, {38, 0x74}};
    for (auto sp : spots) {
        EXPECT_EQ(s.at(1, sp.col).attr, sp.attr) << sp.col;
        EXPECT_EQ(kit.screen.at(1, sp.col).attr, sp.attr) << sp.col;
    }
}

TEST_F(Printf, CodesAtTheEndAndUnclosedDescriptions) {
    struct Case {
        const char *text;
        const char *shown;
        int attr;
    } cases[] = {
        {"ab`", "ab", 0x07},                // delimiter last: dropped
        {"ab@", "ab", 0x07},                // prefix last: dropped
        {"ab`bright red", "ab", 0x0C},      // no closing delimiter: the rest is the description
        {"ab`red`", "ab", 0x04},
        {"``x", "x", 0x07},                 // empty description: light grey on black
        {"a@0b", "ab", 0x30},               // '0' is 0x30: black on cyan
        {"a@\xff" "b", "ab", 0x07},         // 255: no change
        {"a@\x9f" "b", "ab", 0x9F},
        {"a@\x1f", "a", 0x1F},              // code byte last
        {"`red`@\x1e`x", "", 0x07},       // "x" opens a last description
        {"mail@@host", "mailhost", '@'},    // an at sign as the code byte
    };
    for (const Case &c : cases) {
        SetUp();
        print_format(c.text);
        CallerScreen s = caller();
        EXPECT_EQ(s.row_text(1), c.shown) << c.text;
        EXPECT_EQ(kit.screen.attr(), c.attr) << c.text;
        EXPECT_EQ(s.attr(), c.attr) << c.text;
        EXPECT_TRUE(description_reads_to_its_end());
    }
}

// Codes come from the format alone: names and other texts put in by a
// conversion show as written, at signs and backquotes included.
TEST_F(Printf, ArgumentsAreShownAsWritten) {
    od_printf("`red`Hi %s and %s!", "J@ne Smith", "`blue`Jo`e");
    const std::string shown = "Hi J@ne Smith and `blue`Jo`e!";
    EXPECT_EQ(caller().row_text(1), shown);
    for (int c = 1; c <= static_cast<int>(shown.size()); ++c) {
        EXPECT_EQ(kit.screen.at(1, c), (Cell{static_cast<uint8_t>(shown[c - 1]), 0x04})) << c;
        EXPECT_EQ(caller().at(1, c), kit.screen.at(1, c)) << c;
    }
    EXPECT_EQ(kit.screen.attr(), 0x04);
}

// A conversion right behind the prefix gives the code's byte; the rest of
// what it gives is text. Other conversions format as printf does.
TEST_F(Printf, ConversionsAndARawCodeFromAnArgument) {
    od_printf("@%c%s|%5d|%-4s|%x|%.2f|%c|%%|%ld|%lld|%03u|%*d", 0x1E, "ok", 42, "ab", 255, 1.5, 'z',
              -7L, 1LL << 40, 7u, 4, 9);
    EXPECT_EQ(caller().row_text(1), "ok|   42|ab  |ff|1.50|z|%|-7|1099511627776|007|   9");
    EXPECT_EQ(kit.screen.at(1, 1).attr, 0x1E);
    SetUp();
    od_printf("@%s`red`x", "\x1f" "ab");
    EXPECT_EQ(caller().row_text(1), "abx");
    EXPECT_EQ(kit.screen.at(1, 1).attr, 0x1F);
    EXPECT_EQ(kit.screen.at(1, 3).attr, 0x04);
}

TEST_F(Printf, TextWithoutCodesGoesOutAsItIs) {
    od_printf("plain %d\r\n", 42);
    EXPECT_EQ(line_->sent(), "plain 42\r\n");
    od_control.od_colour_delimiter = 0;
    od_control.od_colour_char = 0;
    line_->clear_sent();
    od_printf("`red`@x");
    EXPECT_EQ(line_->sent(), "`red`@x");
    EXPECT_EQ(kit.screen.attr(), 0x07);
}

TEST_F(Printf, EachCodeKindCanBeSwitchedOffAlone) {
    od_control.od_colour_char = 0;
    od_printf("a@b`red`c");
    EXPECT_EQ(caller().row_text(1), "a@bc");
    EXPECT_EQ(kit.screen.attr(), 0x04);
    SetUp();
    od_control.od_colour_delimiter = 0;
    od_printf("a`b@\x1f" "c");
    EXPECT_EQ(caller().row_text(1), "a`bc");
    EXPECT_EQ(kit.screen.attr(), 0x1F);
}

TEST_F(Printf, PlainCallerGetsTheTextWithoutCodesOrColour) {
    od_control.user_ansi = 0;
    line_->clear_sent();
    od_printf("`bright green`Hello @\x1f" "there");
    EXPECT_EQ(line_->sent(), "Hello there");
    EXPECT_EQ(kit.screen.attr(), 0x07);
    EXPECT_EQ(kit.screen.at(1, 1), (Cell{'H', 0x07}));
}

TEST_F(Printf, LongTextsAndRunsGoOutWhole) {
    std::string long_run(700, 'x');
    od_printf("`red`%s`blue`y", long_run.c_str());
    EXPECT_EQ(line_->sent(), "\x1b[31m" + long_run + "\x1b[34my");
    // 700 + 1 characters from row 1: the last lands on row 9, column 61.
    EXPECT_EQ(kit.screen.at(9, 60), (Cell{'x', 0x04}));
    EXPECT_EQ(kit.screen.at(9, 61), (Cell{'y', 0x01}));
}

namespace {
int nested_calls = 0;
void nested_print() {
    if (nested_calls++ == 0) od_printf("`bright`[inner@\x1e]");
}
}  // namespace

TEST_F(Printf, NestedCallFromAKernelPassLeavesTheOuterCallIntact) {
    nested_calls = 0;
    od_control.od_ker_exec = nested_print;
    od_printf("`red`A`green`B");
    od_control.od_ker_exec = nullptr;
    // The hook ran inside the outer call's first output and printed there.
    CallerScreen s = caller();
    EXPECT_EQ(s.row_text(1), "[inner]AB");
    EXPECT_EQ(s.at(1, 2).attr, 0x0F);
    // The colour is the hook's own business (the door's hooks put it back);
    // the outer text and its later codes are intact.
    EXPECT_EQ(s.at(1, 8).attr, 0x1E);
    EXPECT_EQ(s.at(1, 9).attr, 0x02);
    EXPECT_EQ(nested_calls > 0, true);
    EXPECT_TRUE(description_reads_to_its_end());
}
