/*
 * Drives the kit's output calls and compares two results: the kit's own local screen, and the
 * screen a caller would see, rebuilt by feeding the sent bytes to a terminal emulator. The
 * parameterised tests run once for an ANSI and once for an AVATAR caller, and some also check the
 * exact bytes. The last two tests build their kit by hand, one for a caller without graphics and
 * one for terminal flags that change between calls. The kit is global state, so they reset it
 * before and after.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "term/screen.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "kit/output.h"
#include "tests/support/caller_screen.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/test_text.h"

using Mode = CallerScreen::Mode;

namespace {

// A started kit with a scripted caller of the given kind, without a drop
// file or od_init.
class Output : public KitFixtureByKind {
protected:
    // The base fixture has to run first, as it supplies the line and the caller kind read here.
    // Attribute 0x02 lets od_clr_scr work; the refusal test replaces it with 0x04.
    void SetUp() override {
        KitFixtureByKind::SetUp();
        kit.started = true;
        od_control.user_attribute = 0x02;
        line_ = line;
        mode_ = kind == CallerKind::Avatar ? Mode::Avatar : Mode::Ansi;
    }
    // A fresh start in the middle of a test.
    void restart() {
        // Google Test calls SetUp and TearDown once around the test, so this order keeps them
        // paired. Bytes sent before are gone from the new line, and line_ is set again by SetUp.
        TearDown();
        SetUp();
    }

    // Replays everything still recorded on the line into a blank emulator at each call. After
    // clear_sent() it would show only the effect of later bytes, so tests that clear the record
    // compare the bytes themselves.
    CallerScreen caller() const {
        CallerScreen s(mode_);
        s.feed(line_->sent());
        return s;
    }
    // The caller's rows 1..23, cursor and colour are those of the local copy.
    void expect_caller_matches_local() const {
        // A failed ASSERT leaves only this helper, not the test that called it.
        CallerScreen s = caller();
        for (int r = 1; r <= 23; ++r)
            for (int c = 1; c <= 80; ++c) {
                Cell theirs = s.at(r, c), ours = kit.screen.at(r, c);
                // A blank shows only its background.
                if (theirs.ch == ' ' && ours.ch == ' ') {
                    // 0x70 keeps the background bits and drops foreground, brightness and blink: a
                    // blank in 0x9C and one in 0x1F both come down to 0x10. The two sides may
                    // therefore clear with different foregrounds and still match.
                    theirs.attr &= 0x70;
                    ours.attr &= 0x70;
                }
                ASSERT_EQ(theirs, ours) << "row " << r << " col " << c;
            }
        EXPECT_EQ(s.row(), kit.screen.row());
        EXPECT_EQ(s.col(), kit.screen.col());
        EXPECT_EQ(s.attr(), kit.screen.attr());
    }
    // Fills rows 1..23 with distinct text in two colours.
    void fill_rows() {
        // Odd rows get 0x1F and even rows 0x0E, so a row moved by an odd distance shows in its
        // colour as well as its number. The text is at most 46 characters and never wraps. The
        // cursor ends on row 23.
        for (int r = 1; r <= 23; ++r) {
            od_set_cursor(r, 1);
            od_set_attrib(r % 2 ? 0x1F : 0x0E);
            od_printf("row %d of the screen, some text to move around", r);
        }
    }

    ScriptedLine *line_ = nullptr;
    // Picks the emulator in caller() and the clear sequence that the window removal test expects.
    Mode mode_ = Mode::Ansi;
};

INSTANTIATE_TEST_SUITE_P(Terminals, Output, ::testing::Values(CallerKind::Ansi, CallerKind::Avatar),
                         caller_kind_test_name);
}  // namespace

TEST_P(Output, BothScreensShowTheSame) {
    od_set_attrib(0x0F);
    od_clr_scr();
    od_set_cursor(12, 1);
    od_set_attrib(0x70);
    od_clr_line();
    od_disp_str("  bar text");
    od_set_cursor(1, 1);
    od_set_attrib(0x0F);
    od_putch('H');
    od_putch('i');
    // The length counts the line end too: two bytes for CR and LF, five for the word.
    od_disp("\r\nthere", 7, TRUE);
    od_set_cursor(3, 70);
    od_disp_str("wrapping past the edge");
    // Goes back into the row that was just filled, so the clear has text to remove from column 5
    // on, while the wrapped rest on row 4 must stay.
    od_set_cursor(3, 5);
    od_set_attrib(0x9C);
    od_clr_line();
    expect_caller_matches_local();
    EXPECT_EQ(kit.screen.at(12, 80).attr, 0x70);
    EXPECT_EQ(kit.screen.at(4, 1).ch, 's');  // "wrapping pa" fills row 3
    EXPECT_EQ(od_control.od_cur_attrib, 0x9C);
    EXPECT_EQ(od_control.od_error, 0);
}

TEST_P(Output, DispWithoutLocalEchoReachesTheCallerOnly) {
    od_disp("caller", 6, FALSE);
    EXPECT_EQ(caller().row_text(1), "caller");
    EXPECT_EQ(kit.screen.at(1, 1).ch, ' ');
    EXPECT_EQ(kit.screen.col(), 1);
    // Null text is ignored with either call, even when a length is given.
    od_disp(nullptr, 3, TRUE);
    od_disp_str(nullptr);
    EXPECT_EQ(line_->sent(), "caller");
}

TEST_P(Output, SetAttribSendsOnlyChanges) {
    od_set_attrib(0x1F);
    std::string first = line_->sent();
    EXPECT_FALSE(first.empty());
    od_set_attrib(0x1F);
    // -1 leaves the colour as it is.
    od_set_attrib(-1);
    EXPECT_EQ(line_->sent(), first);
    EXPECT_EQ(kit.screen.attr(), 0x1F);

    // With full colour on, even an unchanged colour is sent again.
    od_control.od_full_colour = 1;
    od_set_attrib(0x1F);
    EXPECT_GT(line_->sent().size(), first.size());
    EXPECT_EQ(caller().attr(), 0x1F);
}

TEST_P(Output, ClearScreenInTheCurrentColour) {
    od_disp_str("old text");
    od_set_attrib(0x1E);
    od_clr_scr();
    expect_caller_matches_local();
    EXPECT_EQ(kit.screen.at(23, 80), (Cell{' ', 0x1E}));
    EXPECT_EQ(caller().row_text(1), "");
    EXPECT_EQ(kit.screen.row(), 1);
    // Text after the clear shows that both cursors really went home: "new" has to land in the same
    // cells on each side.
    od_disp_str("new");
    expect_caller_matches_local();
}

TEST_P(Output, ClearScreenRefusedByTheDropFileAndRipReset) {
    od_disp_str("keep");
    od_control.user_attribute = 0x04;  // no clearing allowed
    line_->clear_sent();
    // A refused clear leaves the local screen alone too, so both sides still show the old text.
    od_clr_scr();
    EXPECT_EQ(line_->sent(), "");
    EXPECT_EQ(kit.screen.at(1, 1).ch, 'k');

    od_control.user_attribute = 0x02;
    od_control.user_rip = 1;
    od_clr_scr();
    // "keep" left the caller mid-line: the reset starts a line of its own.
    EXPECT_EQ(line_->sent().rfind("\r\n!|*\x0c", 0), 0u);
    EXPECT_EQ(kit.screen.at(1, 1).ch, ' ');
    // At the start of a line it goes at once.
    line_->clear_sent();
    od_clr_scr();
    EXPECT_EQ(line_->sent().rfind("!|*\x0c", 0), 0u);
}

TEST_P(Output, ScrollByDistanceWithClamping) {
    struct Case {
        int distance, moved;
    } cases[] = {{1, 1}, {9, 9}, {11, 11}, {40, 11}};
    for (const Case &c : cases) {
        // Each distance needs an untouched screen, since the previous case has already moved rows
        // 1 to 11.
        restart();
        fill_rows();
        od_set_cursor(11, 1);
        od_set_attrib(0x0F);
        Screen before = kit.screen;
        od_scroll(1, 1, 79, 11, c.distance, 0);
        for (int r = 1; r <= 11; ++r)
            for (int col = 1; col <= 79; ++col) {
                // With distance 9, rows 1 and 2 receive the old rows 10 and 11, and rows 3 to 11
                // become blank in the current colour. Distance 40 is cut to the 11 rows of the
                // area, which blanks all of it.
                Cell want = r + c.moved <= 11 ? before.at(r + c.moved, col) : Cell{' ', 0x0F};
                ASSERT_EQ(kit.screen.at(r, col), want) << c.distance << " row " << r;
            }
        EXPECT_EQ(kit.screen.at(1, 80), before.at(1, 80));  // column 80 stays
        EXPECT_EQ(kit.screen.at(12, 1), before.at(12, 1));
        expect_caller_matches_local();
        if (GetParam() == CallerKind::Avatar) {
            // The clamped distance is what goes out, followed by top, left, bottom and right.
            // od_scroll itself takes the column before the row.
            EXPECT_NE(line_->sent().find(bytes({0x16, 0x0A, c.moved, 1, 1, 11, 79})),
                      std::string::npos);
        }
    }
}

TEST_P(Output, ScrollOfNothing) {
    fill_rows();
    Screen before = kit.screen;
    size_t sent = line_->sent().size();
    // A distance of zero or less is no scroll at all and sends nothing.
    od_scroll(1, 1, 79, 11, 0, 0);
    od_scroll(1, 1, 79, 11, -3, 0);
    EXPECT_EQ(line_->sent().size(), sent);
    od_scroll(40, 5, 10, 8, 2, 0);  // inside out
    EXPECT_NE(od_control.od_error, 0);
    EXPECT_EQ(line_->sent().size(), sent);
    for (int r = 1; r <= 23; ++r) ASSERT_EQ(kit.screen.at(r, 1), before.at(r, 1));
}

TEST_P(Output, WindowDrawnAndRemovedOnBothScreens) {
    fill_rows();
    od_set_cursor(5, 3);
    od_set_attrib(0x0C);
    // Taken after the cursor and colour are set but before the window exists; the removal must
    // bring back these cells.
    Screen before = kit.screen;
    OdWindow *w = od_window_create(17, 9, 63, 15, "DOS Shell", 0x1F, 0x1A, 0x1B, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(kit.screen.at(9, 17), (Cell{0xDA, 0x1F}));
    EXPECT_EQ(kit.screen.at(9, 63), (Cell{0xBF, 0x1F}));
    EXPECT_EQ(kit.screen.at(15, 17), (Cell{0xC0, 0x1F}));
    EXPECT_EQ(kit.screen.at(15, 63), (Cell{0xD9, 0x1F}));
    EXPECT_EQ(kit.screen.at(12, 17), (Cell{0xB3, 0x1F}));
    EXPECT_EQ(kit.screen.at(12, 63), (Cell{0xB3, 0x1F}));
    EXPECT_EQ(kit.screen.at(15, 40), (Cell{0xC4, 0x1F}));
    EXPECT_EQ(kit.screen.at(12, 40), (Cell{' ', 0x1B}));
    // " DOS Shell " centred in the 45 columns between the corners.
    std::string top;
    // The title with a blank on each side takes 11 of the 45 columns, leaving 34, or 17 on either
    // side. The first blank is thus at column 35 and the 'D' at column 36.
    for (int c = 18; c <= 62; ++c) top += static_cast<char>(kit.screen.at(9, c).ch);
    EXPECT_EQ(top, std::string(17, '\xC4') + " DOS Shell " + std::string(17, '\xC4'));
    EXPECT_EQ(kit.screen.at(9, 35), (Cell{' ', 0x1A}));
    EXPECT_EQ(kit.screen.at(9, 36), (Cell{'D', 0x1A}));
    EXPECT_EQ(kit.screen.at(9, 8), before.at(9, 8));
    expect_caller_matches_local();

    od_set_attrib(0x1B);
    od_set_cursor(11, 26);
    od_printf("The Sysop has shelled to DOS");
    od_window_remove(w);
    for (int r = 1; r <= 23; ++r)
        for (int c = 1; c <= 80; ++c) ASSERT_EQ(kit.screen.at(r, c), before.at(r, c)) << r << "," << c;
    // The comparison includes cursor and colour, so both are put back to their values from before
    // the window.
    od_set_cursor(5, 3);
    od_set_attrib(0x0C);
    expect_caller_matches_local();
    od_window_remove(nullptr);
}

TEST_P(Output, WindowRemovalSendsWhatTheWindowChangedAndClearsBlankRowEnds) {
    // Text under part of the window; the rest of the area is blank to the
    // end of each row.
    od_set_cursor(10, 1);
    od_set_attrib(0x0E);
    // The text fills columns 1 to 40 and the window starts at column 17, so "runs under the
    // window" (columns 20 to 40) lies wholly beneath it.
    od_printf("a row of text that runs under the window");
    od_set_cursor(5, 3);
    OdWindow *w = od_window_create(17, 9, 63, 15, "Shell", 0x1F, 0x1A, 0x1B, 0);
    ASSERT_NE(w, nullptr);
    // Marks where the removal's bytes begin, so that the drawing of the window is not searched.
    const size_t sent_before = line_->sent().size();
    od_window_remove(w);
    const std::string removal = line_->sent().substr(sent_before);
    expect_caller_matches_local();
    // Row 10's text comes back cell by cell; each of the seven rows ends in
    // one clear to end of line instead of blanks written out.
    EXPECT_NE(removal.find("runs under the window"), std::string::npos);
    const std::string clear = mode_ == Mode::Ansi ? "\x1b[K" : bytes({0x16, 0x07});
    size_t clears = 0;
    for (size_t p = removal.find(clear); p != std::string::npos; p = removal.find(clear, p + 1))
        ++clears;
    // Rows 9 to 15 make seven, each cleared once.
    EXPECT_EQ(clears, 7u);
    EXPECT_EQ(removal.find("    "), std::string::npos);
}

TEST_P(Output, WindowTitleTooLongIsCutAndBadAreasRefused) {
    OdWindow *w = od_window_create(1, 1, 8, 3, "A long title", 0x07, 0x70, 0x07, 0);
    ASSERT_NE(w, nullptr);
    std::string top;
    for (int c = 1; c <= 8; ++c) top += static_cast<char>(kit.screen.at(1, c).ch);
    // Eight columns less two corners leave six. The blanks around the title stay, so four
    // characters of it remain.
    EXPECT_EQ(top, "\xDA A lo \xBF");
    od_window_remove(w);
    EXPECT_EQ(kit.screen.at(1, 1), (Cell{' ', 0x07}));

    // Refused in turn: column 0, column 81, a left edge equal to the right one, and row 26.
    EXPECT_EQ(od_window_create(0, 1, 10, 5, "x", 7, 7, 7, 0), nullptr);
    EXPECT_EQ(od_window_create(10, 1, 81, 5, "x", 7, 7, 7, 0), nullptr);
    EXPECT_EQ(od_window_create(10, 5, 10, 9, "x", 7, 7, 7, 0), nullptr);
    EXPECT_EQ(od_window_create(10, 5, 20, 26, nullptr, 7, 7, 7, 0), nullptr);
    EXPECT_NE(od_control.od_error, 0);
}

TEST(OutputPlain, NoColourCursorScrollOrWindow) {
    kit_reset();
    auto clock = std::make_unique<FakeClock>();
    auto waiter = std::make_unique<FakeWaiter>(*clock);
    auto line = std::make_unique<ScriptedLine>(clock.get());
    // The line is moved into the kit below, so this pointer is taken first to read what was sent.
    ScriptedLine *sent = line.get();
    kit_use(std::move(line), std::make_unique<FakeConsole>(clock.get()), std::move(clock), std::move(waiter),
            nullptr);
    kit.started = true;
    od_control.user_attribute = 0x02;

    od_disp_str("hello");
    od_set_attrib(0x1F);
    EXPECT_EQ(kit.screen.attr(), 0x07);  // not even locally
    EXPECT_EQ(od_control.od_error, ODERR_NOGRAPHICS);
    // Cleared before each further call, so that the code seen next comes from that call and not
    // from an earlier one.
    od_control.od_error = 0;
    od_set_cursor(10, 10);
    EXPECT_EQ(kit.screen.row(), 1);
    EXPECT_EQ(od_control.od_error, ODERR_NOGRAPHICS);
    od_control.od_error = 0;
    od_scroll(1, 1, 79, 11, 3, 0);
    EXPECT_EQ(od_control.od_error, ODERR_NOGRAPHICS);
    EXPECT_EQ(kit.screen.at(1, 1).ch, 'h');
    od_control.od_error = 0;
    EXPECT_EQ(od_window_create(17, 9, 63, 15, "DOS Shell", 0x1F, 0x1A, 0x1B, 0), nullptr);
    EXPECT_EQ(od_control.od_error, ODERR_NOGRAPHICS);
    EXPECT_EQ(kit.screen.at(9, 17).ch, ' ');
    EXPECT_EQ(sent->sent(), "hello");

    // Clearing to the end of the row: blanks and back over them.
    od_set_cursor(1, 1);
    // The carriage return brings the caller to column 1, since cursor positioning is not available
    // here.
    od_disp_str("\r");
    od_disp_str("ab");
    od_clr_line();
    // "ab" leaves the cursor at column 3. Blanks go to columns 3 to 79, which is 77, and as many
    // backspaces return to column 3. Column 80 is left out, as a character there could push the
    // cursor to the next row.
    EXPECT_EQ(sent->sent(), "hello\rab" + std::string(77, ' ') + std::string(77, '\b'));
    EXPECT_EQ(kit.screen.at(1, 3).ch, ' ');
    CallerScreen s(Mode::Plain);
    s.feed(sent->sent());
    EXPECT_EQ(s.row_text(1), "ab");
    EXPECT_EQ(s.col(), 3);

    od_clr_scr();
    EXPECT_EQ(sent->sent().back(), '\x0c');
    kit_reset();
}

TEST(OutputTerminal, ChosenFromTheFlagsAsTheyAreNow) {
    kit_reset();
    auto clock = std::make_unique<FakeClock>();
    auto waiter = std::make_unique<FakeWaiter>(*clock);
    auto line = std::make_unique<ScriptedLine>(clock.get());
    ScriptedLine *sent = line.get();
    kit_use(std::move(line), std::make_unique<FakeConsole>(clock.get()), std::move(clock), std::move(waiter),
            nullptr);
    kit.started = true;
    od_control.user_avatar = 1;
    od_set_cursor(2, 3);
    EXPECT_EQ(sent->sent(), bytes({0x16, 0x08, 2, 3}));
    sent->clear_sent();
    od_control.user_avatar = 0;
    od_control.user_ansi = 1;
    od_set_attrib(0x07);  // the new terminal's colour is not known yet
    od_set_cursor(2, 3);
    // The cursor move is sent again as well, although the position is the same as in the AVATAR
    // move above.
    EXPECT_EQ(sent->sent(), "\x1b[0m\x1b[2;3H");
    kit_reset();
}
