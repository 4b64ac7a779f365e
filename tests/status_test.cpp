// The sysop's status line: rows 24 and 25 of the local screen only.
#include <cstring>
#include <set>

#include "kit/config/config.h"
#include "kit/kernel_parts.h"
#include "tests/support/kit_fixture.h"

namespace {
template <class Fixture>
class StatusOn : public Fixture {
protected:
    std::string row(int r) const {
        std::string s;
        for (int c = 1; c <= Screen::kCols; ++c) s += static_cast<char>(kit_local_shown().at(r, c).ch);
        return s;
    }
    std::string both() const { return row(24) + "\n" + row(25); }
    void start_as(const char *personality) {
        _personality_system = true;
        std::snprintf(_desired_personality, sizeof _desired_personality, "%s", personality);
        od_control.od_node = 4;
        this->start();
        od_kernel();
    }
};
using StatusTest = StatusOn<KitFixture>;
using StatusByKind = StatusOn<KitFixtureByKind>;
INSTANTIATE_TEST_SUITE_P(Kinds, StatusByKind, kAllCallerKinds, caller_kind_test_name);

// Whatever the caller's terminal, no page of the status line and no sysop
// notice on it reaches the caller: the caller's rows stay as the door left
// them, rows 24 and 25 included.
TEST_P(StatusByKind, NoPageNorNoticeReachesTheCaller) {
    od_control.user_security = 120;
    std::snprintf(od_control.sysop_name, sizeof od_control.sysop_name, "Sam Sysop");
    start_as("STANDARD");
    od_disp_str("hello");
    for (uint16_t f = 0x3B00; f <= 0x4400; f += 0x100) {  // F1 .. F10
        console->press(f);
        od_kernel();
    }
    console->press(0x3B00);
    od_kernel();
    sysop_notice("A notice for the sysop alone");
    od_kernel();
    clock->advance(60000);
    od_kernel();
    // The sysop saw them.
    EXPECT_NE(both().find("Jane Caller"), std::string::npos) << both();

    const std::string &sent = line->sent();
    for (const char *sysop_only : {"Jane Caller", "Springfield", "Time left", "Security", "Sam Sysop",
                                   "notice for the sysop", "38400"})
        EXPECT_EQ(sent.find(sysop_only), std::string::npos) << sysop_only;
    CallerScreen s = caller_screen();
    EXPECT_EQ(s.row_text(1), "hello");
    for (int r = 2; r <= 25; ++r) EXPECT_EQ(s.row_text(r), "") << r;
}

TEST_F(StatusTest, EveryPersonalityShowsTheCallerTimeNodeAndRate) {
    std::set<std::string> layouts;
    for (const char *p : {"STANDARD", "REMOTEACCESS", "WILDCAT", "PCBOARD"}) {
        SCOPED_TRACE(p);
        SetUp();
        start_as(p);
        std::string s = both();
        for (const char *want : {"Jane Caller", "Springfield", "30", "4", "38400"})
            EXPECT_NE(s.find(want), std::string::npos) << want << " in\n" << s;
        layouts.insert(s);
        // Never sent to the caller.
        EXPECT_EQ(line->sent().find("Jane Caller"), std::string::npos);
    }
    EXPECT_EQ(layouts.size(), 4u);  // four distinct layouts
}

TEST_F(StatusTest, LocalModeShowsLocalAsTheRate) {
    od_control.od_force_local = 1;
    start_as("STANDARD");
    EXPECT_NE(both().find("Local"), std::string::npos) << both();
    EXPECT_EQ(both().find("bps"), std::string::npos);
}

TEST_F(StatusTest, TimeLeftFollowsTheMinutes) {
    start_as("STANDARD");
    clock->advance(2 * 60000);
    od_kernel();
    EXPECT_NE(row(25).find("Time left: 28 min"), std::string::npos) << row(25);
}

TEST_F(StatusTest, F9ShowsTheDoorsHelpRows) {
    start_as("STANDARD");
    static char help1[] = "  Alt: [H]angup [L]ockout";
    static char help2[] = "QuOrTeLa credits";
    od_control.od_help_text = help1;
    od_control.od_help_text2 = help2;
    console->press(0x4300);
    od_kernel();
    EXPECT_EQ(row(24).substr(0, 25), help1);
    EXPECT_EQ(row(24).substr(25), std::string(55, ' '));
    EXPECT_EQ(row(25).substr(0, 16), help2);
    EXPECT_EQ(console->shown().at(24, 3).ch, 'A');  // on the sysop's display too
    console->press(0x3B00);  // back to the main page
    od_kernel();
    EXPECT_NE(row(24).find("Jane Caller"), std::string::npos);
}

TEST_F(StatusTest, WhatTheDoorChangesShowsAtTheNextWait) {
    start_as("STANDARD");
    // Each change made between two waits, as a door makes it, shows once
    // the output before the next wait goes.
    std::snprintf(od_control.user_name, sizeof od_control.user_name, "Joe Other");
    kit_flush_output();
    EXPECT_NE(row(24).find("Joe Other"), std::string::npos) << row(24);
    static char help[] = "first help";
    od_control.od_help_text = help;
    console->press(0x4300);  // F9
    od_kernel();
    EXPECT_EQ(row(24).substr(0, 10), "first help");
    std::memcpy(help, "other", 5);  // the text changed where it is
    kit_flush_output();
    EXPECT_EQ(row(24).substr(0, 10), "other help");
    // Rows drawn over by someone else come back.
    kit.status.set(25, 1, Cell{'#', 0x07});
    kit_flush_output();
    EXPECT_NE(kit_local_shown().at(25, 1).ch, '#');
}

TEST_F(StatusTest, PagesShowOtherDetailsAndF10Blanks) {
    od_control.user_security = 120;
    std::snprintf(od_control.sysop_name, sizeof od_control.sysop_name, "Sam Sysop");
    start_as("STANDARD");
    console->press(0x3C00);  // F2: caller details
    od_kernel();
    EXPECT_NE(both().find("Security: 120"), std::string::npos) << both();
    console->press(0x3D00);  // F3: system
    od_kernel();
    EXPECT_NE(both().find("Sam Sysop"), std::string::npos) << both();
    console->press(0x4400);  // F10: off
    od_kernel();
    EXPECT_EQ(both(), std::string(80, ' ') + "\n" + std::string(80, ' '));
}

TEST_F(StatusTest, ACallerWithoutALocationIsShownByTheNameAlone) {
    struct Case {
        const char *personality;
        const char *location;
        const char *left;  // the row's text up to the blanks that follow it
    } cases[] = {
        {"STANDARD", "Springfield", " Jane Caller of Springfield"},
        {"STANDARD", "", " Jane Caller"},
        {"STANDARD", "   ", " Jane Caller"},
        {"REMOTEACCESS", "Springfield", " Jane Caller  (Springfield)"},
        {"REMOTEACCESS", "", " Jane Caller"},
        {"WILDCAT", "Springfield", " Jane Caller / Springfield"},
        {"WILDCAT", "", " Jane Caller"},
        {"PCBOARD", "Springfield", " (4) Jane Caller - Springfield"},
        {"PCBOARD", "", " (4) Jane Caller"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.personality) + " with location \"" + c.location + "\"");
        TearDown();
        SetUp();
        std::snprintf(od_control.user_location, sizeof od_control.user_location, "%s", c.location);
        start_as(c.personality);
        const std::string top = row(24);
        const size_t n = std::strlen(c.left);
        EXPECT_EQ(top.substr(0, n), c.left) << top;
        // Blanks after it: at the least two before the right-hand text, or
        // the row's end.
        EXPECT_EQ(top.substr(n, 2), "  ") << top;
    }
}

TEST_F(StatusTest, F2CountsTheCallersScreenOrInLocalModeTheConsoles25Rows) {
    od_control.user_screen_length = 24;
    start_as("STANDARD");
    console->press(0x3C00);  // F2
    od_kernel();
    EXPECT_NE(row(25).find("Screen: 24 lines"), std::string::npos) << row(25);

    TearDown();
    SetUp();
    od_control.od_force_local = 1;
    start_as("STANDARD");
    console->press(0x3C00);
    od_kernel();
    EXPECT_NE(row(25).find("Screen: 25 lines (the console)"), std::string::npos) << row(25);
}

TEST_F(StatusTest, F4ToF8ShowTheMainPage) {
    start_as("STANDARD");
    const std::string main_page = both();
    ASSERT_NE(main_page.find("Jane Caller"), std::string::npos);
    for (uint16_t key : {0x3E00, 0x3F00, 0x4000, 0x4100, 0x4200}) {  // F4 .. F8
        console->press(0x3C00);  // F2 first, so each key has something to change
        od_kernel();
        ASSERT_NE(both(), main_page);
        console->press(key);
        od_kernel();
        EXPECT_EQ(both(), main_page) << std::hex << key;
    }
}

TEST_F(StatusTest, OutputNeverScrollsIntoTheStatusRows) {
    start_as("STANDARD");
    for (int i = 0; i < 30; ++i) od_disp_str("line\n\r");
    EXPECT_NE(row(24).find("Jane Caller"), std::string::npos);
}
}  // namespace
