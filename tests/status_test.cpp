// The sysop's status line: rows 24 and 25 of the local screen only.
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "term/screen.h"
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
        kit.config.personality_system = true;
        std::snprintf(kit.config.desired_personality, sizeof kit.config.desired_personality, "%s",
                      personality);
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

namespace {
// The status in one row, as a sysop's terminal of 24 rows gets it with each
// frame: what matters most in 80 columns, whatever the page and the caller.
class OneRowStatus : public StatusTest {
protected:
    std::string one_row() const {
        std::string s;
        for (int c = 1; c <= Screen::kCols; ++c) s += static_cast<char>(console->status_row().at(24, c).ch);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    int one_row_attr(int col) const { return console->status_row().at(24, col).attr; }
};

TEST_F(OneRowStatus, EachLayoutInOneRow) {
    struct Case {
        const char *what;
        const char *personality;
        std::function<void()> before;   // before the door starts
        std::vector<uint16_t> keys;     // the sysop's, once it runs
        const char *row;                // the row, trailing blanks trimmed
        int attr;
    };
    const auto long_caller = [] {
        std::snprintf(od_control.user_name, sizeof od_control.user_name, "Bartholomew Montgomery-Fitzwilliam");
        std::snprintf(od_control.user_location, sizeof od_control.user_location, "Llanfairpwllgwyngyll Gogo");
        od_control.user_wantchat = 1;
    };
    const auto nothing = [] {};
    const auto details = [] {
        std::snprintf(od_control.user_handle, sizeof od_control.user_handle, "Janie");
        od_control.user_security = 10;
        od_control.user_screen_length = 24;
        std::snprintf(od_control.system_name, sizeof od_control.system_name, "Sam's BBS");
    };
    const Case cases[] = {
        {"standard", "STANDARD", nothing, {},
         " Jane Caller of Springfield   Time left: 30 min   Node 4   38400 bps    F9 help", 0x70},
        {"remoteaccess", "REMOTEACCESS", nothing, {},
         " Jane Caller  (Springfield)  Time: 30  Node: 4  Baud: 38400 bps", 0x1F},
        {"wildcat", "WILDCAT", nothing, {}, " Jane Caller / Springfield | Time left 30 | Node 4 | 38400 bps",
         0x30},
        {"pcboard", "PCBOARD", nothing, {}, " (4) Jane Caller - Springfield   Time: 30   Speed: 38400 bps",
         0x47},
        // Alt-K: the flag stays, the rate and the help hint give way.
        {"keyboard off", "STANDARD", nothing, {0x2500},
         " Jane Caller of Springfield  Time left: 30 min  Node 4 [Keyboard off]", 0x70},
        // Too long for everything: the location goes, then the name is cut
        // after the time, the node and the flags.
        {"long caller", "STANDARD", long_caller, {0x2500},
         " Time left: 30 min  Node 4 [Keyboard off] [Wants chat]  Bartholomew Montgomery-F", 0x70},
        {"long caller, pcboard", "PCBOARD", long_caller, {},
         " (4) Bartholomew Montgomery-Fitzwilliam   Time: 30 [Wants chat]", 0x47},
        {"F2", "STANDARD", details, {0x3C00},
         " Handle: Janie   Security: 10  Terminal: ANSI CP437 (set)   Screen: 24 lines", 0x70},
        {"F3", "STANDARD", details, {0x3D00},
         " Sam Sysop at Sam's BBS  Drop file: custom  Inactivity: 200 s  Limit: 0 min", 0x70},
        // A long system name: the limits first, the names cut.
        {"F3, long names", "STANDARD", [] {
             std::snprintf(od_control.system_name, sizeof od_control.system_name,
                           "The Long Named Bulletin Board of Sam");
         }, {0x3D00},
         " Drop file: custom  Inactivity: 200 s  Limit: 0 min  Sam Sysop at The Long Named", 0x70},
        {"F9", "STANDARD", nothing, {0x4300},
         " Alt: [H]angup [L]ockout [J]Shell [K]eyboard-Off [D]rop to BBS", 0x70},
        {"F10", "STANDARD", nothing, {0x4400}, "", 0x07},
        {"F10, then F1", "STANDARD", nothing, {0x4400, 0x3B00},
         " Jane Caller of Springfield   Time left: 30 min   Node 4   38400 bps    F9 help", 0x70},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        std::snprintf(od_control.sysop_name, sizeof od_control.sysop_name, "Sam Sysop");
        c.before();
        start_as(c.personality);
        for (uint16_t key : c.keys) {
            console->press(key);
            od_kernel();
        }
        kit_flush_output();
        EXPECT_EQ(one_row(), c.row);
        for (int col : {1, 40, 80}) EXPECT_EQ(one_row_attr(col), c.attr) << col;
    }
}

// The kernel's warning and the sysop's notices take the one row while they
// show, as they take the first status row.
TEST_F(OneRowStatus, NoticesTakeTheRow) {
    od_control.user_timelimit = 6;
    start_as("STANDARD");
    clock->advance(60000);
    od_kernel();
    EXPECT_EQ(one_row(), " Warning: only 5 minutes left for this call.");
    EXPECT_EQ(one_row_attr(1), 0x4F);
    EXPECT_EQ(one_row_attr(80), 0x4F);

    sysop_notice("first notice");
    sysop_notice("the drop file was not written back");
    od_kernel();
    EXPECT_EQ(one_row(), "the drop file was not written back");
    EXPECT_EQ(one_row_attr(1), 0x4F);
    // Both on the two status rows of the local screen, which the one row
    // never touches.
    EXPECT_EQ(row(24).substr(0, 12), "first notice");
    EXPECT_EQ(row(25).substr(0, 34), "the drop file was not written back");
    clock->advance(60000);
    od_kernel();
    EXPECT_EQ(one_row().substr(0, 28), " Jane Caller of Springfield ") << one_row();
}
}  // namespace
