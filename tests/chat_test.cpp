// The split-screen chat: opening and bar, word wrap at column 79, backspace,
// line ends, scrolling by the scroll distance, both sides in turn, and the
// sysop's Escape. Every case is checked on the caller's decoded screen and
// on the local screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "term/screen.h"
#include "kit/kernel_notice.h"
#include "kit/kit_internal.h"
#include "quortela/door.h"
#include "tests/support/door_harness.h"
#include "tests/support/test_text.h"

namespace {

constexpr uint16_t kEscape = 0x011B;

// One run of the door with a caller on the line.
struct Chat {
    void caller(CallerKind kind = CallerKind::Ansi, std::string name = "John Smith",
                std::string sysop = "Jane Doe") {
        CallerSetup c;
        c.kind = kind;
        c.name = name;
        c.sysop = sysop;
        h.remote_caller(c);
    }
    void caller_keys(int64_t at, const std::string &keys) { h.line().type_at(at, keys); }
    void sysop_keys(int64_t at, const std::string &keys) {
        for (unsigned char ch : keys) h.console().press_at(at, ch);
    }
    // Ends the run by dropping the carrier at `at`: the screens stay as the
    // chat left them (the sysop's Escape would clear them).
    int run_until_hangup(int64_t at) {
        h.line().type_at(at, "");
        h.line().hang_up_when_done();
        return h.run({});
    }
    // The same rows on both screens.
    void expect_rows(int first, const std::vector<std::string> &rows) {
        CallerScreen s = h.caller_screen();
        for (size_t i = 0; i < rows.size(); ++i) {
            int r = first + static_cast<int>(i);
            EXPECT_EQ(s.row_text(r), rows[i]) << "caller's row " << r;
            EXPECT_EQ(local_row(r), rows[i]) << "local row " << r;
        }
    }
    void expect_cursor(int row, int col) {
        CallerScreen s = h.caller_screen();
        EXPECT_EQ(s.row(), row);
        EXPECT_EQ(s.col(), col);
        EXPECT_EQ(h.local().row(), row);
        EXPECT_EQ(h.local().col(), col);
    }
    std::string local_row(int r) { return row_text(h.local(), r); }
    static std::string lines(int from, int to) {
        std::string s;
        for (int i = from; i <= to; ++i) s += std::to_string(i) + "\r";
        return s;
    }

    DoorHarness h;
};

TEST(Chat, OpensWithTheTextBarOnBothScreens) {
    for (CallerKind kind : {CallerKind::Ansi, CallerKind::Avatar}) {
        SCOPED_TRACE(kind == CallerKind::Ansi ? "ANSI" : "AVATAR");
        Chat t;
        t.caller(kind);
        EXPECT_EQ(t.run_until_hangup(1000), 1);

        const std::string bar = "  Top : John Smith  Bottom : Jane Doe  '/' = Command";
        t.expect_rows(12, {bar});
        CallerScreen s = t.h.caller_screen();
        for (const Screen *scr : {&s.screen(), &t.h.local()}) {
            EXPECT_EQ(scr->at(12, 1).attr, 0x70);
            EXPECT_EQ(scr->at(12, 3).attr, 0x70);   // "Top : "
            EXPECT_EQ(scr->at(12, 9).attr, 0x71);   // the caller's name
            EXPECT_EQ(scr->at(12, 21).attr, 0x70);  // "Bottom : "
            EXPECT_EQ(scr->at(12, 30).attr, 0x71);  // the sysop's name
            EXPECT_EQ(scr->at(12, 40).attr, 0x74);  // "'/' = Command"
            EXPECT_EQ(scr->at(12, 80).attr, 0x70);  // the rest of the row in the bar colour
        }
        t.expect_cursor(1, 1);
        EXPECT_EQ(s.attr(), 0x0F);
        // The kit's settings are the chat's while it runs.
        EXPECT_EQ(od_control.key_chat, 0);
        EXPECT_EQ(old_chat_key, static_cast<int16_t>(0xFFFF));
        EXPECT_EQ(od_control.od_cbefore_shell, &display_shell_window);
        EXPECT_EQ(od_control.od_cafter_shell, &remove_shell_window);
        EXPECT_EQ(od_control.od_before_shell, nullptr);
        EXPECT_EQ(od_control.od_after_shell, nullptr);
        EXPECT_STREQ(before_shell_text, "\n\rPlease wait a moment...\n\r");
        EXPECT_STREQ(after_shell_text, "\n\r...Thanks for waiting\n\r\n\r");
    }
}

TEST(Chat, SysopsEscapeClearsAndGivesTheSettingsBack) {
    Chat t;
    t.caller();
    t.caller_keys(100, "hello");
    t.h.console().press_at(200, kEscape);
    EXPECT_EQ(t.h.run({}), 10);
    CallerScreen s = t.h.caller_screen();
    for (int r = 1; r <= 23; ++r) {
        EXPECT_EQ(s.row_text(r), "") << r;
        EXPECT_EQ(t.local_row(r), "") << r;
    }
    EXPECT_EQ(s.attr(), 0x07);
    EXPECT_EQ(od_control.key_chat, 0xFFFF);
    EXPECT_EQ(od_control.od_cbefore_shell, nullptr);
    EXPECT_EQ(od_control.od_cafter_shell, nullptr);
    EXPECT_STREQ(od_control.od_before_shell, "\n\rPlease wait a moment...\n\r");
    EXPECT_STREQ(od_control.od_after_shell, "\n\r...Thanks for waiting\n\r\n\r");
}

TEST(Chat, PlainCallerGetsTheLineModeChatAndNoSettingChanges) {
    Chat t;
    t.caller(CallerKind::Plain);
    t.caller_keys(100, "hi there");
    t.h.console().press_at(200, kEscape);
    EXPECT_EQ(t.h.run({}), 10);
    EXPECT_NE(t.h.sent().find("hi there"), std::string::npos);
    EXPECT_NE(t.h.sent().find("Chat mode ended."), std::string::npos);
    EXPECT_EQ(t.h.sent().find("Top : "), std::string::npos);
    EXPECT_EQ(od_control.key_chat, 0xFFFF);
    EXPECT_EQ(old_chat_key, 0);
    EXPECT_EQ(before_shell_text, nullptr);
    EXPECT_EQ(od_control.od_cbefore_shell, nullptr);
    EXPECT_STREQ(od_control.od_before_shell, "\n\rPlease wait a moment...\n\r");
}

TEST(Chat, RipCallerGetsTheRipBarAndTheSysopATextBar) {
    Chat t;
    t.caller(CallerKind::Rip);
    EXPECT_EQ(t.run_until_hangup(1000), 1);
    const std::string &sent = t.h.sent();
    const char *parts[] = {
        "\n\r!|#|#|#\n\r",
        "\n\r!|*|1K|w0000270N12|Y00000100|1B00000202ZM02080F0F080700000807000000\n\r"
        "!|1UDK4CHK4M0000<>Command<>^M/|1B000002027402080F0F080700000807000000\n\r"
        "!|1U044CD44M0000|W0|c09|Y00000100|@0D4E",
        "Top : John Smith  Bottom : Jane Doe|#|#|#\n\r  \b\b",
    };
    size_t at = 0;
    for (const char *p : parts) {
        size_t found = sent.find(p, at);
        ASSERT_NE(found, std::string::npos) << p;
        at = found + std::strlen(p);
    }
    EXPECT_EQ(sent.find("'/' = Command"), std::string::npos);

    EXPECT_EQ(t.local_row(12), "  Top : John Smith  Bottom : Jane Doe  '/' = Command");
    const Screen &l = t.h.local();
    EXPECT_EQ(l.at(12, 3).attr, 0x70);
    EXPECT_EQ(l.at(12, 9).attr, 0x71);
    EXPECT_EQ(l.at(12, 21).attr, 0x70);
    EXPECT_EQ(l.at(12, 30).attr, 0x71);
    EXPECT_EQ(l.at(12, 40).attr, 0x74);
    EXPECT_EQ(l.at(12, 80).attr >> 4, 7);  // cleared in light grey
    EXPECT_EQ(od_control.user_rip, 1);
}

// A RIPscrip terminal takes "!" as a command only at the start of a line:
// every burst, the reset when the chat closes after text in mid-line
// included, follows a line end.
TEST(Chat, RipCommandsAlwaysStartALine) {
    Chat t;
    t.caller(CallerKind::Rip);
    t.caller_keys(100, "/");
    t.caller_keys(200, "w");
    t.caller_keys(300, "hello");
    t.h.console().press_at(400, kEscape);
    EXPECT_EQ(t.h.run({}), 10);
    const std::string &sent = t.h.sent();
    size_t hello = sent.find("hello");
    ASSERT_NE(hello, std::string::npos);
    size_t reset = sent.find("!|*", hello);
    ASSERT_NE(reset, std::string::npos) << "the chat's close sends the RIPscrip reset";
    int bursts = 0;
    for (size_t at = sent.find("!|"); at != std::string::npos; at = sent.find("!|", at + 1)) {
        ++bursts;
        ASSERT_GT(at, 0u);
        EXPECT_TRUE(sent[at - 1] == '\r' || sent[at - 1] == '\n')
            << "\"!|\" after byte " << int(sent[at - 1]) << " at " << at;
    }
    EXPECT_GE(bursts, 6);   // clear, bar (3 lines), pick list, close
}

TEST(Chat, LongNamesSpillIntoTheNextRow) {
    Chat t;
    std::string name(35, 'n'), sysop(39, 's');
    name[0] = 'N';
    sysop[0] = 'S';
    t.caller(CallerKind::Ansi, name, sysop);
    EXPECT_EQ(t.run_until_hangup(1000), 1);
    std::string bar = "  Top : " + name + "  Bottom : " + sysop + "  '/' = Command";
    ASSERT_EQ(bar.size(), 108u);
    t.expect_rows(12, {bar.substr(0, 80), bar.substr(80)});
}

// Names are shown as written: an at sign or a backquote in them is no
// colour code, in the bar as in an action line.
TEST(Chat, NamesWithCodeCharactersShowAsWritten) {
    const std::string name = "J@ne `Smith`", sysop = "S@m `x`";
    Chat t;
    t.caller(CallerKind::Ansi, name, sysop);
    t.caller_keys(100, "/");
    t.caller_keys(200, "w");
    EXPECT_EQ(t.run_until_hangup(1000), 1);
    const std::string wink = name + " winks at " + sysop + "...";
    t.expect_rows(1, {wink});
    t.expect_rows(12, {"  Top : " + name + "  Bottom : " + sysop + "  '/' = Command"});
    CallerScreen s = t.h.caller_screen();
    const int second = static_cast<int>(wink.find(sysop)) + 1;
    for (int col : {1, 2, second, second + 4}) {
        EXPECT_EQ(s.at(1, col).attr, 0x0A) << col;
        EXPECT_EQ(t.h.local().at(1, col).attr, 0x0A) << col;
    }
    EXPECT_EQ(s.at(1, static_cast<int>(name.size()) + 2).attr, 0x02);
    EXPECT_EQ(s.at(12, 9).attr, 0x71);
    EXPECT_EQ(s.at(12, 20).attr, 0x71);   // the name's closing backquote
}

// Names of 35 and 39 characters: a wink on the sysop's last row runs past
// column 80 into row 24, below the chat on the caller's terminal and under
// the status line on the sysop's screen. Neither screen scrolls for it: the
// bar stays on row 12, the window scrolls by the scroll distance, and both
// screens show the same rows.
TEST(Chat, LongNamesInAnActionLineOnTheLastRowKeepTheLayout) {
    const std::string name = "N" + std::string(34, 'n'), sysop = "S" + std::string(38, 's');
    const std::string wink = sysop + " winks at " + name + "...";
    ASSERT_EQ(wink.size(), 87u);
    for (CallerKind kind : {CallerKind::Ansi, CallerKind::Avatar}) {
        SCOPED_TRACE(kind == CallerKind::Ansi ? "ANSI" : "AVATAR");
        Chat t;
        t.caller(kind, name, sysop);
        t.sysop_keys(100, Chat::lines(1, 10) + "/w");
        EXPECT_EQ(t.run_until_hangup(1000), 1);

        std::string bar = "  Top : " + name + "  Bottom : " + sysop + "  '/' = Command";
        std::vector<std::string> rows(23);
        rows[11] = bar.substr(0, 80);
        rows[12] = "10";                // rows 22 and 23 scrolled up by nine
        rows[13] = wink.substr(0, 79);  // the window scrolls in columns 1 to 79
        rows[22] = std::string(79, ' ') + wink[79];
        t.expect_rows(1, rows);
        t.expect_cursor(15, 1);
        CallerScreen s = t.h.caller_screen();
        EXPECT_EQ(s.row_text(24), wink.substr(80));
        for (int r = 1; r <= 23; ++r)
            for (int col = 1; col <= 80; ++col)
                if (s.at(r, col).ch != ' ') {
                    ASSERT_EQ(s.at(r, col), t.h.local().at(r, col)) << r << "," << col;
                }
    }
}

TEST(Chat, DefaultWindowColours) {
    Chat t;
    t.caller();
    t.caller_keys(100, "a");
    t.sysop_keys(200, "b");
    EXPECT_EQ(t.run_until_hangup(1000), 1);
    CallerScreen s = t.h.caller_screen();
    EXPECT_EQ(s.at(1, 1).attr, 0x0F);
    EXPECT_EQ(s.at(13, 1).attr, 0x0C);
    EXPECT_EQ(t.h.local().at(1, 1).attr, 0x0F);
    EXPECT_EQ(t.h.local().at(13, 1).attr, 0x0C);
}

TEST(Chat, ConfiguredWindowColours) {
    Chat t;
    t.caller();
    // Kept in a signed byte, 0xFF must still reach the kit as 255, not as
    // its -1 "no change".
    t.h.config_line("ChatUserColour flashing bright white white");
    t.h.config_line("ChatSysopColour yellow blue");
    t.caller_keys(100, "a");
    t.sysop_keys(200, "b");
    EXPECT_EQ(t.run_until_hangup(1000), 1);
    CallerScreen s = t.h.caller_screen();
    EXPECT_EQ(s.at(1, 1).attr, 0xFF);
    EXPECT_EQ(t.h.local().at(1, 1).attr, 0xFF);
    EXPECT_EQ(s.at(13, 1).attr, 0x16);
}

struct WrapCase {
    const char *what;
    std::string keys;
    std::string row1, row2;
    int cursor_row, cursor_col;
};

TEST(Chat, WordWrapAtColumn79) {
    const WrapCase cases[] = {
        {"word moves whole", std::string(72, 'x') + " abcde" + "f", std::string(72, 'x'), "abcdef", 2, 7},
        {"word of 77 moves", "a " + std::string(77, 'b'), "a", std::string(77, 'b'), 2, 78},
        {"word of 78 breaks where it stands", std::string(78, 'x') + "y", std::string(78, 'x'), "y", 2, 2},
        {"space at 79 starts a row, unseen",
         std::string(10, 'x') + " " + std::string(67, 'y') + " z",
         std::string(10, 'x') + " " + std::string(67, 'y'), "z", 2, 2},
        {"backspaces do not undo a move", std::string(72, 'x') + " abcde" + "f" + std::string(8, '\b'),
         std::string(72, 'x'), "", 2, 1},
        {"backspace in column 1 does nothing", "\bab\b\bc", "c", "", 1, 2},
        {"CR LF is one Enter", "a\r\n", "a", "", 2, 1},
        {"LF CR is two", "a\n\r", "a", "", 3, 1},
        {"slash past column 1 is a character", "a/b", "a/b", "", 1, 4},
        {"control keys are ignored, DEL is Backspace", "\x01\x07\tab\x7f", "a", "", 1, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Chat t;
        t.caller();
        t.caller_keys(100, c.keys);
        EXPECT_EQ(t.run_until_hangup(1000), 1);
        t.expect_rows(1, {c.row1, c.row2});
        t.expect_cursor(c.cursor_row, c.cursor_col);
    }
}

TEST(Chat, HighCharactersAreShown) {
    Chat t;
    t.caller();
    // CP437 bytes that are no UTF-8 (a CP437 terminal's letters and lines).
    t.caller_keys(100, "\x80\xb0\xff");
    EXPECT_EQ(t.run_until_hangup(1000), 1);
    CallerScreen s = t.h.caller_screen();
    const uint8_t want[] = {0x80, 0xb0, 0xff};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.h.local().at(1, i + 1).ch, want[i]);
        EXPECT_EQ(s.at(1, i + 1).ch, want[i]);
    }
    t.expect_cursor(1, 4);
}

TEST(Chat, CallersEscapeIsIgnored) {
    Chat t;
    t.caller();
    t.caller_keys(100, "\x1b");
    t.caller_keys(600, "q");   // past the Escape's timeout (within it, ESC q is Alt-q)
    EXPECT_EQ(t.run_until_hangup(1000), 1);
    t.expect_rows(1, {"q"});
}

TEST(Chat, FullWindowScrollsByNine) {
    for (CallerKind kind : {CallerKind::Ansi, CallerKind::Avatar}) {
        SCOPED_TRACE(kind == CallerKind::Ansi ? "ANSI" : "AVATAR");
        Chat t;
        t.caller(kind);
        t.caller_keys(100, t.lines(1, 11) + "x");
        EXPECT_EQ(t.run_until_hangup(1000), 1);
        t.expect_rows(1, {"10", "11", "x", "", "", "", "", "", "", "", ""});
        t.expect_cursor(3, 2);
        EXPECT_EQ(t.h.caller_screen().row_text(12).rfind("  Top : ", 0), 0u);
        if (kind == CallerKind::Avatar) {
            EXPECT_NE(t.h.sent().find("\x16\x0a"), std::string::npos);  // AVATAR scroll-up
        }
    }
}

TEST(Chat, SysopsWindowScrollsAlone) {
    Chat t;
    t.caller();
    t.caller_keys(100, "top");
    t.sysop_keys(200, t.lines(1, 11) + "x");
    EXPECT_EQ(t.run_until_hangup(1000), 1);
    t.expect_rows(1, {"top"});
    t.expect_rows(13, {"10", "11", "x", "", "", "", "", "", "", "", ""});
    t.expect_cursor(15, 2);
}

TEST(Chat, ScrollDistanceIsKeptInsideTheWindow) {
    struct Case {
        const char *value;
        int first_kept;  // line number on row 1 after the scroll; 0: window blank
        int cursor_row;
    } cases[] = {
        {"1", 2, 11}, {"5", 6, 7}, {"11", 0, 1}, {"0", 2, 11}, {"-3", 2, 11}, {"40", 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        Chat t;
        t.caller();
        t.h.config_line(std::string("ScrollDistance ") + c.value);
        t.caller_keys(100, t.lines(1, 11) + "x");
        EXPECT_EQ(t.run_until_hangup(1000), 1);
        std::vector<std::string> rows(11);
        int r = 0;
        if (c.first_kept)
            for (int n = c.first_kept; n <= 11; ++n) rows[r++] = std::to_string(n);
        rows[c.cursor_row - 1] = "x";
        t.expect_rows(1, rows);
        t.expect_cursor(c.cursor_row, 2);
    }
}

TEST(Chat, WordMovedWhileScrolling) {
    Chat t;
    t.caller();
    t.caller_keys(100, t.lines(1, 10) + std::string(72, 'x') + " abcde" + "f");
    EXPECT_EQ(t.run_until_hangup(1000), 1);
    t.expect_rows(1, {"10", std::string(72, 'x'), "abcdef", ""});
    t.expect_cursor(3, 7);
}

TEST(Chat, SidesTakeTurnsWithTheirOwnCursorAndWord) {
    Chat t;
    t.caller();
    t.caller_keys(100, "hi wor");
    t.sysop_keys(200, "yo");
    t.caller_keys(300, "ld");
    t.sysop_keys(400, "!");
    t.caller_keys(500, "!");
    EXPECT_EQ(t.run_until_hangup(1000), 1);
    t.expect_rows(1, {"hi world!"});
    t.expect_rows(13, {"yo!"});
    t.expect_cursor(1, 10);
    EXPECT_EQ(word_length[0], 6);   // "world!" still in progress
    EXPECT_EQ(word_length[1], 3);
    EXPECT_EQ(std::string(current_word[0], 6), "world!");
}

TEST(Chat, ExtendedLocalKeyShowsItsScanCode) {
    Chat t;
    t.caller();
    t.h.console().press_at(100, 0x4B00);  // cursor left: 0, then scan code 'K'
    EXPECT_EQ(t.run_until_hangup(1000), 1);
    t.expect_rows(13, {"K"});
    t.expect_cursor(13, 2);
}

TEST(Chat, SysopsEscapeEndsWhileAPromptIsPending) {
    for (bool sysop_asks : {false, true}) {
        SCOPED_TRACE(sysop_asks ? "sysop's prompt" : "caller's prompt");
        Chat t;
        t.caller();
        if (sysop_asks)
            t.sysop_keys(100, "/");
        else
            t.caller_keys(100, "/");
        t.h.console().press_at(200, kEscape);
        EXPECT_EQ(t.h.run({}), 10);
        EXPECT_EQ(od_control.key_chat, 0xFFFF);
    }
}

// The kernel's warnings during the chat, with the cursor on the last row of
// either window: a notice on the caller's row 24 and the sysop's first status
// row; the bar, both windows and both cursors stay as they were on both
// screens, and the next key takes the notice away and goes on in place.
TEST(Chat, AWarningOnTheLastRowOfEitherWindowKeepsBothLayouts) {
    struct Case {
        const char *what;
        int minutes;          // time left at the start: 6 warns after a minute
        int64_t warned_at;    // when the warning comes
        const char *text;
    };
    const Case warnings[] = {
        {"time warning", 6, 60000, "Warning: only 5 minutes left for this call."},
        {"inactivity warning", 45, 170200, "Are you still there? Press a key within 30 seconds."},
    };
    const std::string bar = "  Top : John Smith  Bottom : Jane Doe  '/' = Command";
    for (CallerKind kind : {CallerKind::Ansi, CallerKind::Avatar})
        for (const Case &w : warnings)
            for (int side : {0, 1})
                for (bool key_after : {false, true}) {
                    SCOPED_TRACE(std::string(kind == CallerKind::Ansi ? "ANSI " : "AVATAR ") +
                                 w.what + (side ? ", sysop's window" : ", caller's window") +
                                 (key_after ? ", then a key" : ", still up"));
                    Chat t;
                    CallerSetup c;
                    c.kind = kind;
                    c.minutes = w.minutes;
                    t.h.remote_caller(c);
                    // Ten lines and "abc": the cursor on the window's last row.
                    const std::string typed = Chat::lines(1, 10) + "abc";
                    if (side == 0) {
                        t.caller_keys(100, typed);
                        t.sysop_keys(200, "");
                    } else {
                        t.caller_keys(100, "");
                        t.sysop_keys(200, typed);
                    }
                    if (key_after) {
                        if (side == 0)
                            t.caller_keys(w.warned_at + 2000, "d");
                        else
                            t.sysop_keys(w.warned_at + 2000, "d");
                    }
                    EXPECT_EQ(t.run_until_hangup(w.warned_at + 4000), 1);

                    std::vector<std::string> rows(23);
                    int first = side == 0 ? 1 : 13;
                    for (int i = 0; i < 10; ++i) rows[first - 1 + i] = std::to_string(i + 1);
                    rows[first + 9] = key_after ? "abcd" : "abc";
                    rows[11] = bar;
                    t.expect_rows(1, rows);
                    t.expect_cursor(first + 10, key_after ? 5 : 4);

                    // Both screens cell for cell, colours included.
                    CallerScreen s = t.h.caller_screen();
                    for (int r = 1; r <= 23; ++r)
                        for (int col = 1; col <= 80; ++col)
                            if (s.at(r, col).ch != ' ') {
                                ASSERT_EQ(s.at(r, col), t.h.local().at(r, col)) << r << "," << col;
                            }
                    EXPECT_EQ(s.attr(), side == 0 ? 0x0F : 0x0C);
                    EXPECT_EQ(t.h.local().attr(), s.attr());

                    // The notice: on the caller's row 24 and the sysop's
                    // first status row while it is up, gone after the key.
                    std::string shown;
                    for (int col = 1; col <= 80; ++col)
                        shown += static_cast<char>(kit_local_shown().at(24, col).ch);
                    const std::string notice = " " + std::string(w.text);
                    if (key_after) {
                        EXPECT_EQ(s.row_text(24), "");
                        EXPECT_EQ(shown.find(w.text), std::string::npos) << shown;
                        EXPECT_NE(t.h.sent().find(w.text), std::string::npos);
                    } else {
                        EXPECT_EQ(s.row_text(24), notice);
                        EXPECT_EQ(s.at(24, 2).attr, kNoticeColour);
                        EXPECT_EQ(shown.rfind(notice, 0), 0u) << shown;
                    }
                }
}

}  // namespace
