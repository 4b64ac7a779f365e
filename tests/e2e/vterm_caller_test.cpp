// The caller's terminal is a real emulator: whole door runs in the test
// process with an ANSI caller, every byte the caller received fed into
// libvterm (its CP437 text shown as Unicode, as a BBS terminal does), and the
// screen it shows checked: the split screen after typing, a word wrap and a
// scroll; the action lines; the shell notice window and the area after it;
// the paging markers. AVATAR, which no packaged emulator speaks, is checked
// through the project's own decoder against the same picture.
#include <gtest/gtest.h>

#if defined(QUORTELA_HAVE_VTERM)
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kit/kit_internal.h"
#include "term/screen.h"
#include "tests/support/caller_screen.h"
#include "tests/support/door_harness.h"
#include "tests/support/test_text.h"
#include "tests/support/vterm_screen.h"

namespace {

constexpr uint16_t kAltJ = 0x2400;
constexpr uint16_t kKeyc = 0x2E63;

const std::string kBar = "  Top : John Smith  Bottom : Jane Doe  '/' = Command";
const std::string kPrompt = "Do what: (L=Laugh, S=Sigh, W=Wink, C=Cry, Other=Continue) >";

// The caller's terminal after `bytes`.
struct Terminal {
    explicit Terminal(std::string_view bytes) { vt.feed(bytes); }
    VtermScreen vt{VtermScreen::Input::Cp437};
};

// Rows `first`..`last` of the terminal, cell by cell, against a PC screen (the
// local copy, or what the project's decoder made of the same bytes), as the
// eye sees them: a blank shows only its background, so its foreground may
// differ (an AVATAR form feed clears in cyan, a prompt shown and erased on
// one side leaves blanks in that side's colour).
::testing::AssertionResult same_rows(const VtermScreen &term, const Screen &pc, int first = 1,
                                     int last = 23) {
    for (int r = first; r <= last; ++r)
        for (int c = 1; c <= Screen::kCols; ++c) {
            const Cell &cell = pc.at(r, c);
            int mask = cell.ch == ' ' ? 0x70 : 0xFF;
            if (term.cp437(r, c) != cell.ch || (term.attr(r, c) & mask) != (cell.attr & mask))
                return ::testing::AssertionFailure()
                       << "cell " << r << "," << c << ": terminal shows byte " << int(term.cp437(r, c))
                       << " attr " << term.attr(r, c) << ", screen holds byte " << int(cell.ch)
                       << " attr " << int(cell.attr) << "\n" << term.dump();
        }
    return ::testing::AssertionSuccess();
}

// A door run with one caller; the test scripts both sides and ends it by
// dropping the carrier, so the screens stay as the door left them.
struct DoorRun {
    explicit DoorRun(const CallerSetup &c = {}, TimeOfDay tod = {12, 0, 0, 2}) : h(tod) {
        h.remote_caller(c);
    }
    void caller(int64_t at, const std::string &keys) { h.line().type_at(at, keys); }
    // "line 1\r" to "line N\r".
    static std::string lines_of(int n) {
        std::string s;
        for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + "\r";
        return s;
    }
    void sysop(int64_t at, const std::string &keys) {
        for (unsigned char ch : keys) h.console().press_at(at, ch);
    }
    int until_hangup(int64_t at, const std::vector<std::string> &args = {}) {
        h.line().type_at(at, "");
        h.line().hang_up_when_done();
        return h.run(args);
    }
    DoorHarness h;
};

// Both sides type: the caller's window fills and scrolls, a word wraps, the
// sysop types below, the caller goes on.
void chat_script(DoorRun &t) {
    std::string lines;
    for (int i = 1; i <= 12; ++i) lines += "line " + std::to_string(i) + "\r";
    t.caller(100, lines);
    std::string words;
    for (int i = 0; i < 7; ++i) words += "abcdefghi ";
    t.caller(200, words + "wordthatwraps done");  // 'w' of "wraps" reaches column 79
    t.sysop(300, "hello from the sysop");
    t.caller(400, "! caf\x82\xE1");  // CP437 letters above 127 are characters too
}

// Action lines from both sides and a prompt answered with Continue.
void action_script(DoorRun &t) {
    t.caller(100, "/");
    t.caller(200, "w");
    t.sysop(300, "/");
    t.sysop(400, "l");
    t.caller(500, "/");
    t.caller(600, "x");  // Continue: the prompt goes, the key is lost
    t.caller(700, "ok");
}

constexpr const char *kNoticeEnd = "He/She will return in a few moments...";

// Both windows partly filled, then the sysop's shell (COMSPEC) while the
// caller was the last to type; the caller goes on afterwards.
void shell_script(DoorRun &t) {
    std::string ten;
    for (int i = 1; i <= 10; ++i) ten += std::to_string(i) + "\r";
    t.caller(100, ten + "abc");
    t.sysop(200, "s1\rs2\rs3");
    t.caller(250, "d");
    t.h.console().press_at(300, kAltJ);
    t.caller(400, "e");
}

// COMSPEC set for one test and put back after it.
struct Comspec {
    explicit Comspec(const std::string &program) {
        const char *old = std::getenv("COMSPEC");
        had_ = old != nullptr;
        if (old) old_ = old;
        setenv("COMSPEC", program.c_str(), 1);
    }
    ~Comspec() {
        if (had_)
            setenv("COMSPEC", old_.c_str(), 1);
        else
            unsetenv("COMSPEC");
    }
    bool had_ = false;
    std::string old_;
};

TEST(VtermCaller, SplitScreenAfterTypingAWrapAndAScroll) {
    DoorRun t;
    chat_script(t);
    EXPECT_EQ(t.until_hangup(1000), 1);
    Terminal term(t.h.sent());
    const VtermScreen &vt = term.vt;

    // Eleven lines filled the window; the eleventh line end scrolled it by 9.
    EXPECT_EQ(vt.row_cp437(1), "line 10") << vt.dump();
    EXPECT_EQ(vt.row_cp437(2), "line 11");
    EXPECT_EQ(vt.row_cp437(3), "line 12");
    // The word that reached column 79 moved whole to the next row.
    std::string row4 = vt.row_cp437(4);
    EXPECT_EQ(row4.size(), 69u) << row4;
    EXPECT_EQ(row4.substr(60), "abcdefghi");
    EXPECT_EQ(vt.row_utf8(5), "wordthatwraps done! caféß");
    for (int r = 6; r <= 11; ++r) EXPECT_EQ(vt.row_cp437(r), "") << r;
    for (int c = 1; c <= 25; ++c) EXPECT_EQ(vt.attr(5, c), 0x0F) << c;

    // The bar, full width in its colours.
    EXPECT_EQ(vt.row_cp437(12), kBar);
    EXPECT_EQ(vt.attr(12, 1), 0x70);
    EXPECT_EQ(vt.attr(12, 3), 0x70);
    EXPECT_EQ(vt.attr(12, 9), 0x71);
    EXPECT_EQ(vt.attr(12, 40), 0x74);
    EXPECT_EQ(vt.attr(12, 80), 0x70);

    EXPECT_EQ(vt.row_cp437(13), "hello from the sysop");
    EXPECT_EQ(vt.attr(13, 1), 0x0C);
    EXPECT_EQ(vt.row_cp437(14), "");
    // Nothing reached the status line rows, which are the sysop's.
    EXPECT_EQ(vt.row_cp437(24), "");
    EXPECT_EQ(vt.row_cp437(25), "");
    EXPECT_EQ(vt.cursor_row(), 5);
    EXPECT_EQ(vt.cursor_col(), 26);

    // The caller sees what the sysop sees, and the project's decoder agrees
    // with the emulator on every cell.
    EXPECT_TRUE(same_rows(vt, t.h.local()));
    CallerScreen ours = t.h.caller_screen();
    EXPECT_TRUE(same_rows(vt, ours.screen(), 1, 25));
    EXPECT_EQ(ours.row(), vt.cursor_row());
    EXPECT_EQ(ours.col(), vt.cursor_col());
}

// The caller's terminal types as a real one does (libvterm's keyboard):
// Backspace sends DEL, the arrows, Home, Delete and F1 their escape
// sequences, Enter CR, an accented letter UTF-8; a client ending its lines
// with CR LF. The erased letters go on both screens, nothing of a sequence
// shows as text, CR LF is one new row, and the screens agree cell for cell.
TEST(VtermCaller, TypingWithBackspaceArrowsAndUtf8LikeATerminal) {
    using K = VtermScreen::Key;
    DoorRun t;
    VtermScreen keyboard;
    ASSERT_EQ(keyboard.press(K::Backspace), "\x7f");   // as Linux terminals and PuTTY send it
    ASSERT_EQ(keyboard.press(K::Up), "\x1b[A");
    t.caller(100, keyboard.type("typo xyz") + keyboard.press(K::Backspace) +
                      keyboard.press(K::Backspace) + keyboard.type("Q"));
    t.caller(200, keyboard.press(K::Up) + keyboard.press(K::Left) + keyboard.press(K::Home) +
                      keyboard.press(K::Delete) + keyboard.press(K::F1) + keyboard.press(K::F5));
    t.caller(300, keyboard.type(" caf\u00e9") + keyboard.press(K::Enter) + "next\r\nline");
    t.sysop(400, "ok");
    t.caller(500, keyboard.press(K::Right) + keyboard.press(K::Backspace) + "E");
    EXPECT_EQ(t.until_hangup(1000), 1);

    Terminal term(t.h.sent());
    const VtermScreen &vt = term.vt;
    EXPECT_EQ(vt.row_utf8(1), "typo xQ caf\u00e9") << vt.dump();
    EXPECT_EQ(vt.row_cp437(2), "next");
    EXPECT_EQ(vt.row_cp437(3), "linE");
    EXPECT_EQ(vt.row_cp437(4), "");
    EXPECT_EQ(vt.row_cp437(13), "ok");
    EXPECT_EQ(vt.cursor_row(), 3);
    EXPECT_EQ(vt.cursor_col(), 5);
    EXPECT_TRUE(same_rows(vt, t.h.local()));
}

// The words that end a call stay on the caller's terminal over the chat as
// it was, and the door ends only once the line has taken them and two
// seconds more, which the caller's typing meanwhile does not cut short.
TEST(VtermCaller, TheLastNoticeStaysOnTheTerminalWhileTheDoorEnds) {
    struct Case {
        const char *what;
        int minutes;
        const char *config;
        int errorlevel;
        const char *notice;
    } const cases[] = {
        {"time used up", 1, "", 3, " Your time for this call is used up. Returning you to the BBS."},
        {"no key for too long", 45, "InactivityTimeout 30", 4, " No key for too long: ending the call."},
    };
    for (const Case &c : cases) {
        CallerSetup setup;
        setup.minutes = c.minutes;
        DoorRun t(setup);
        if (*c.config) t.h.config_line(c.config);
        t.caller(100, "bye now");
        const int64_t taken_at = c.minutes == 1 ? 60500 : 30600;   // a reader a little slow
        t.h.line().unsent_until(taken_at);
        t.caller(taken_at + 500, "typed while the notice shows");
        EXPECT_EQ(t.h.run({}), c.errorlevel) << c.what;
        EXPECT_LT(t.h.line().last_sent_at(), taken_at) << c.what;
        EXPECT_GE(t.h.clock().now_ms(), taken_at + 2000) << c.what;

        Terminal term(t.h.sent());
        const VtermScreen &vt = term.vt;
        EXPECT_EQ(vt.row_cp437(1), "bye now") << c.what << "\n" << vt.dump();
        EXPECT_EQ(vt.row_cp437(2), "") << c.what;
        EXPECT_EQ(vt.row_cp437(12), kBar) << c.what;
        EXPECT_EQ(vt.row_cp437(24), c.notice) << c.what;
        EXPECT_EQ(vt.cursor_row(), 24) << c.what;
    }
}

// The same session for an ANSI caller on the emulator and an AVATAR caller
// on the project's decoder: the same picture, cell for cell, also while the
// shell's notice window is up.
TEST(VtermCaller, AvatarCallerSeesTheSamePicture) {
    Comspec shell("/bin/true");
    struct Script {
        const char *name;
        void (*run)(DoorRun &);
    } scripts[] = {{"typing", chat_script}, {"actions", action_script}, {"shell", shell_script}};
    for (const auto &script : scripts) {
        SCOPED_TRACE(script.name);
        std::string ansi_sent, avatar_sent;
        {
            DoorRun ansi;
            script.run(ansi);
            EXPECT_EQ(ansi.until_hangup(1000), 1);
            ansi_sent = ansi.h.sent();
        }
        DoorRun avatar({CallerKind::Avatar});
        script.run(avatar);
        EXPECT_EQ(avatar.until_hangup(1000), 1);
        avatar_sent = avatar.h.sent();

        Terminal term(ansi_sent);
        CallerScreen s = avatar.h.caller_screen();
        EXPECT_TRUE(same_rows(term.vt, s.screen()));
        EXPECT_EQ(s.row(), term.vt.cursor_row());
        EXPECT_EQ(s.col(), term.vt.cursor_col());

        size_t ansi_notice = ansi_sent.find(kNoticeEnd), avatar_notice = avatar_sent.find(kNoticeEnd);
        ASSERT_EQ(ansi_notice == std::string::npos, avatar_notice == std::string::npos);
        if (ansi_notice != std::string::npos) {
            size_t n = std::string(kNoticeEnd).size();
            Terminal during(std::string_view(ansi_sent).substr(0, ansi_notice + n));
            CallerScreen d(CallerScreen::Mode::Avatar);
            d.feed(std::string_view(avatar_sent).substr(0, avatar_notice + n));
            EXPECT_TRUE(same_rows(during.vt, d.screen()));
        }
    }
    // The scroll of the typing session goes out as the AVATAR scroll-area
    // command (rows 1 to 11, columns 1 to 79, by 9), not as redrawn cells.
    DoorRun avatar({CallerKind::Avatar});
    chat_script(avatar);
    EXPECT_EQ(avatar.until_hangup(1000), 1);
    EXPECT_NE(avatar.h.sent().find(std::string("\x16\x0a\x09\x01\x01\x0b\x4f", 7)), std::string::npos);
}

TEST(VtermCaller, ActionLinesAndThePromptOnlyTheAskingSideSees) {
    DoorRun t;
    action_script(t);
    EXPECT_EQ(t.until_hangup(1000), 1);
    const std::string &sent = t.h.sent();

    // The caller's first prompt, as the caller saw it.
    size_t first = sent.find(kPrompt);
    ASSERT_NE(first, std::string::npos);
    Terminal asked(std::string_view(sent).substr(0, first + kPrompt.size()));
    EXPECT_EQ(asked.vt.row_cp437(1), kPrompt);
    EXPECT_EQ(asked.vt.cursor_row(), 1);
    EXPECT_EQ(asked.vt.cursor_col(), 60);
    // Two prompts of the caller's, none of the sysop's.
    size_t second = sent.find(kPrompt, first + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(sent.find(kPrompt, second + 1), std::string::npos);

    Terminal term(sent);
    const VtermScreen &vt = term.vt;
    EXPECT_FALSE(vt.contains("Do what")) << vt.dump();
    EXPECT_EQ(vt.row_cp437(1), "John Smith winks at Jane Doe...");
    for (int c = 1; c <= 11; ++c) EXPECT_EQ(vt.attr(1, c), 0x0A) << c;   // "John Smith "
    for (int c = 12; c <= 20; ++c) EXPECT_EQ(vt.attr(1, c), 0x02) << c;  // "winks at "
    for (int c = 21; c <= 28; ++c) EXPECT_EQ(vt.attr(1, c), 0x0A) << c;  // "Jane Doe"
    for (int c = 29; c <= 31; ++c) EXPECT_EQ(vt.attr(1, c), 0x02) << c;  // "..."
    EXPECT_EQ(vt.row_cp437(2), "ok");
    EXPECT_EQ(vt.attr(2, 1), 0x0F);
    EXPECT_EQ(vt.row_cp437(13), "Jane Doe laughs...");
    EXPECT_EQ(vt.attr(13, 1), 0x0A);
    EXPECT_EQ(vt.attr(13, 10), 0x02);
    EXPECT_EQ(vt.row_cp437(14), "");
    EXPECT_EQ(vt.cursor_row(), 2);
    EXPECT_EQ(vt.cursor_col(), 3);
    EXPECT_TRUE(same_rows(vt, t.h.local()));
}

// Names of 35 and 39 characters: the bar and a wink line run past column 80
// into the next row. A VT terminal wraps there only when the next character
// comes (deferred wrap), a PC at once; both must end up with the same rows.
TEST(VtermCaller, LongNamesRunPastColumnEighty) {
    const std::string caller(35, 'C'), sysop = "Sy" + std::string(37, 's');
    CallerSetup c;
    c.name = caller;
    c.sysop = sysop;
    DoorRun t(c);
    t.caller(100, "/");
    t.caller(200, "w");
    t.sysop(300, "x");
    EXPECT_EQ(t.until_hangup(1000), 1);
    Terminal term(t.h.sent());
    const VtermScreen &vt = term.vt;

    const std::string bar = "  Top : " + std::string(35, 'C') + "  Bottom : ";
    EXPECT_EQ(vt.row_cp437(12), bar + sysop.substr(0, 80 - bar.size())) << vt.dump();
    // Row 13 holds the rest of the bar, but for the sysop's "x" over it.
    std::string rest = sysop.substr(80 - bar.size()) + "  '/' = Command";
    rest[0] = 'x';
    EXPECT_EQ(vt.row_cp437(13), rest);
    EXPECT_EQ(vt.attr(13, 1), 0x0C);
    EXPECT_EQ(vt.attr(13, 2), 0x71);
    const std::string wink = caller + " winks at " + sysop + "...";
    EXPECT_EQ(vt.row_cp437(1), wink.substr(0, 80));
    EXPECT_EQ(vt.row_cp437(2), wink.substr(80));
    EXPECT_EQ(vt.attr(2, 1), 0x0A);
    EXPECT_EQ(vt.cursor_row(), 13);
    EXPECT_EQ(vt.cursor_col(), 2);
    EXPECT_TRUE(same_rows(vt, t.h.local()));
}

// The sysop's shell is a stand-in script that leaves a mark and ends.
TEST(VtermCaller, ShellNoticeWindowWhileAwayAndTheChatAreaAfterIt) {
    DoorRun t;
    const std::string mark = t.h.dir() + "/shell_ran";
    t.h.write_file("shell.sh", "#!/bin/sh\necho \"$0\" > '" + mark + "'\n");
    const std::string script = t.h.dir() + "/shell.sh";
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    Comspec shell(script);
    shell_script(t);
    EXPECT_EQ(t.until_hangup(1000), 1);
    EXPECT_EQ(t.h.read_file("shell_ran"), script + "\n");  // the shell did run

    const std::string &sent = t.h.sent();
    const std::string last = kNoticeEnd;
    size_t end = sent.find(last);
    ASSERT_NE(end, std::string::npos);
    Terminal during(std::string_view(sent).substr(0, end + last.size()));
    Terminal after(sent);
    const VtermScreen &d = during.vt, &a = after.vt;

    // The frame in box-drawing characters, the title centred in the top row.
    EXPECT_EQ(d.glyph(9, 17), U'┌');
    EXPECT_EQ(d.glyph(9, 63), U'┐');
    EXPECT_EQ(d.glyph(15, 17), U'└');
    EXPECT_EQ(d.glyph(15, 63), U'┘');
    for (int r = 10; r <= 14; ++r) {
        EXPECT_EQ(d.glyph(r, 17), U'│') << r;
        EXPECT_EQ(d.glyph(r, 63), U'│') << r;
    }
    EXPECT_EQ(d.glyph(9, 18), U'─');
    EXPECT_EQ(d.glyph(15, 40), U'─');
    EXPECT_EQ(d.cp437_span(9, 34, 46), std::string("\xC4 DOS Shell \xC4"));
    EXPECT_EQ(d.attr(9, 17), 0x1F);
    EXPECT_EQ(d.attr(15, 63), 0x1F);
    EXPECT_EQ(d.attr(9, 36), 0x1A);
    EXPECT_EQ(d.cp437_span(11, 18, 62),
              std::string(8, ' ') + "The Sysop has shelled to DOS" + std::string(9, ' '));
    EXPECT_EQ(d.cp437_span(13, 21, 58), last);
    EXPECT_EQ(d.attr(11, 26), 0x1B);
    EXPECT_EQ(d.attr(12, 40), 0x1B);  // inside, over the bar
    EXPECT_EQ(d.attr(14, 18), 0x1B);

    // Outside the window nothing moved: it is what the terminal shows after
    // the shell, but for the caller's "e" typed since.
    for (int r = 1; r <= 23; ++r)
        for (int c = 1; c <= 80; ++c) {
            bool inside = r >= 9 && r <= 15 && c >= 17 && c <= 63;
            if (inside || (r == 11 && c == 5)) continue;
            ASSERT_EQ(d.cp437(r, c), a.cp437(r, c)) << r << "," << c;
            ASSERT_EQ(d.attr(r, c), a.attr(r, c)) << r << "," << c;
        }

    // After the shell: the covered rows of both windows and the bar are back
    // and the caller's typing went on where it stopped.
    const char *rows[] = {"9", "10", "abcde", nullptr, "s1", "s2", "s3"};
    for (int r = 9; r <= 15; ++r) {
        if (!rows[r - 9]) continue;
        EXPECT_EQ(a.row_cp437(r), rows[r - 9]) << r;
    }
    EXPECT_EQ(a.row_cp437(12), kBar);
    EXPECT_EQ(a.attr(12, 20), 0x71);
    EXPECT_EQ(a.attr(12, 60), 0x70);
    EXPECT_EQ(a.attr(11, 5), 0x0F);
    EXPECT_EQ(a.attr(13, 1), 0x0C);
    EXPECT_EQ(a.cursor_row(), 11);
    EXPECT_EQ(a.cursor_col(), 6);
    EXPECT_TRUE(same_rows(a, t.h.local()));
}

// Paging hours 9:00 to 17:30 on Tuesdays, three ring cycles, at noon on a
// Tuesday.
DoorRun &pager(DoorRun &t) {
    t.h.config_line("TuesdayPagingHours 9:00 17:30");
    t.h.config_line("PageDuration 3");
    return t;
}

TEST(VtermPage, MarkersOnePerCycleThenNoAnswer) {
    DoorRun t;
    pager(t);
    t.caller(100, "need a hand\r");
    t.caller(200, "\r");  // typed while it rings: answers the continue prompt
    EXPECT_EQ(t.h.run({"-PAGE"}), 10);
    Terminal term(t.h.sent());
    const VtermScreen &vt = term.vt;

    int prompt = -1, markers = -1;
    for (int r = 1; r <= 25; ++r) {
        if (vt.row_cp437(r) == "Why ya wanna chat? (Enter alone to cancel!)") prompt = r;
        if (vt.row_cp437(r) == "<*> <*> <*>") markers = r;
    }
    ASSERT_GT(prompt, 0) << vt.dump();
    ASSERT_EQ(markers, prompt + 2) << vt.dump();
    EXPECT_EQ(vt.row_cp437(prompt - 2), "QuOrTeLa 1.2");
    EXPECT_EQ(vt.attr(prompt - 2, 1), 0x0F);
    EXPECT_EQ(vt.attr(prompt, 1), 0x0C);
    EXPECT_EQ(vt.row_cp437(prompt + 1), "need a hand");
    EXPECT_EQ(vt.attr(prompt + 1, 1), 0x0A);
    // Each marker: red brackets round a bright red star.
    for (int m = 0; m < 3; ++m) {
        EXPECT_EQ(vt.attr(markers, 1 + 4 * m), 0x04) << m;
        EXPECT_EQ(vt.attr(markers, 2 + 4 * m), 0x0C) << m;
        EXPECT_EQ(vt.attr(markers, 3 + 4 * m), 0x04) << m;
    }
    EXPECT_EQ(vt.row_cp437(markers + 2), "Sysop ain't picking up! Try again later maybe ...");
    EXPECT_EQ(vt.attr(markers + 2, 1), 0x0A);
    EXPECT_EQ(vt.row_cp437(markers + 4), "Smack [Enter] to Continue");
    EXPECT_EQ(vt.attr(markers + 4, 1), 0x0F);
    // The notice is the sysop's alone.
    EXPECT_FALSE(vt.contains("User is paging"));
}

TEST(VtermPage, OutsideThePagingHoursNoMarkerAtAll) {
    DoorRun t({}, {17, 30, 0, 2});
    pager(t);
    t.caller(100, "\r");
    EXPECT_EQ(t.h.run({"-PAGE"}), 10);
    Terminal term(t.h.sent());
    const VtermScreen &vt = term.vt;
    int row = -1;
    for (int r = 1; r <= 25; ++r)
        if (vt.row_cp437(r) == "Paging NOT allowed at this time!") row = r;
    ASSERT_GT(row, 2) << vt.dump();
    EXPECT_EQ(vt.attr(row, 1), 0x0C);
    EXPECT_EQ(vt.row_cp437(row - 2), "QuOrTeLa 1.2");
    EXPECT_EQ(vt.row_cp437(row + 2), "Smack [Enter] to Continue");
    EXPECT_FALSE(vt.contains("<*>"));
    EXPECT_FALSE(vt.contains("Why ya wanna chat?"));
    for (const auto &e : t.h.speaker().events()) EXPECT_EQ(e.hz, 0);  // no tone, only the exit's off
}

TEST(VtermPage, SysopTakesTheCallAndTheSplitScreenReplacesThePage) {
    DoorRun t;
    pager(t);
    t.caller(100, "need a hand\r");
    // The ring starts once the reason is in; c during the second cycle.
    t.h.console().press_at(2800, kKeyc);
    t.caller(9000, "hi");
    EXPECT_EQ(t.until_hangup(9500, {"-PAGE"}), 1);
    const std::string &sent = t.h.sent();

    // Two markers, then the chat clears the screen.
    size_t clear = sent.find("\x0c", sent.find("need a hand"));
    ASSERT_NE(clear, std::string::npos);
    Terminal paging(std::string_view(sent).substr(0, clear));
    EXPECT_TRUE(paging.vt.contains("<*> <*> ")) << paging.vt.dump();
    EXPECT_FALSE(paging.vt.contains("<*> <*> <*>"));
    EXPECT_FALSE(paging.vt.contains("picking up"));

    Terminal term(sent);
    const VtermScreen &vt = term.vt;
    EXPECT_FALSE(vt.contains("<*>")) << vt.dump();
    EXPECT_EQ(vt.row_cp437(1), "hi");
    EXPECT_EQ(vt.row_cp437(12), kBar);
    EXPECT_EQ(vt.cursor_row(), 1);
    EXPECT_EQ(vt.cursor_col(), 3);
    EXPECT_TRUE(same_rows(vt, t.h.local()));
}

// --- The caller's terminal asked what it is ---

constexpr uint16_t kF2 = 0x3C00;

// The caller's terminal live on the line: every byte the door sends goes
// into libvterm at once, and what the terminal answers (its cursor position,
// its device attributes) comes back `after_ms` later, as over a network.
struct LiveTerminal {
    LiveTerminal(DoorRun &t, VtermScreen::Input input, int64_t after_ms = 30) : vt(input) {
        t.h.line().respond_with(
            [this](std::string_view b) {
                vt.feed(b);
                return vt.take_answers();
            },
            after_ms);
    }
    VtermScreen vt;
};

// No row of the terminal shows the probe's test character, in either reading.
::testing::AssertionResult no_probe_left(const VtermScreen &vt) {
    for (int r = 1; r <= vt.rows(); ++r) {
        std::string row = vt.row_utf8(r);
        for (const char *mark : {"\u00e9", "\u251c\u2310", "\u00c3"})
            if (row.find(mark) != std::string::npos)
                return ::testing::AssertionFailure() << "row " << r << " shows the probe\n" << vt.dump();
    }
    return ::testing::AssertionSuccess();
}

// The caller types while the door still waits for the answer, then the
// sysop's shell puts up its framed notice; the F2 page shows the charset.
void probe_script(DoorRun &t) {
    t.caller(5, "hi");          // before the terminal's answer is back
    t.caller(200, " there");
    t.sysop(300, "ok");
    t.h.console().press_at(350, kF2);
    t.h.console().press_at(400, kAltJ);
}

std::string f2_row() { return row_text(kit_local_shown(), 25); }

TEST(VtermProbe, EachTerminalGetsItsCharsetAndSeesCleanFrames) {
    Comspec shell("/bin/true");
    struct Case {
        const char *what;
        VtermScreen::Input input;
        bool utf8;
    } cases[] = {
        {"UTF-8 terminal", VtermScreen::Input::Utf8, true},
        {"CP437 terminal", VtermScreen::Input::Cp437, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DoorRun t;
        LiveTerminal term(t, c.input);
        probe_script(t);
        EXPECT_EQ(t.until_hangup(1000), 1);
        const VtermScreen &vt = term.vt;
        EXPECT_EQ(kit_caller_utf8(), c.utf8);
        EXPECT_EQ(t.h.line().output_utf8(), c.utf8);
        EXPECT_NE(f2_row().find(std::string("Terminal: ANSI ") + (c.utf8 ? "UTF-8" : "CP437") + " (found)"),
                  std::string::npos)
            << f2_row();

        // The keys typed before the answer came are there, in order; no
        // answer reached the chat.
        EXPECT_EQ(vt.row_cp437(1), "hi there") << vt.dump();
        EXPECT_EQ(vt.row_cp437(13), "ok");
        EXPECT_EQ(row_text(t.h.local(), 1), "hi there");
        EXPECT_TRUE(no_probe_left(vt));
        for (int r = 1; r <= 25; ++r) EXPECT_EQ(row_text(t.h.local(), r).find("\xC3"), std::string::npos);

        // The bar and the shell notice's frame as box characters, whichever
        // charset the terminal reads.
        EXPECT_EQ(vt.row_cp437(12), kBar);
        const std::string &sent = t.h.sent();
        size_t end = sent.find(kNoticeEnd);
        ASSERT_NE(end, std::string::npos);
        VtermScreen during(c.input);
        during.feed(std::string_view(sent).substr(0, end + std::string(kNoticeEnd).size()));
        EXPECT_EQ(during.glyph(9, 17), U'┌') << during.dump();
        EXPECT_EQ(during.glyph(9, 63), U'┐');
        EXPECT_EQ(during.glyph(15, 17), U'└');
        EXPECT_EQ(during.glyph(12, 63), U'│');
        EXPECT_EQ(during.glyph(15, 40), U'─');
        EXPECT_EQ(during.cp437_span(9, 34, 46), std::string("\xC4 DOS Shell \xC4"));
        EXPECT_EQ(during.row_cp437(12).substr(0, 16), kBar.substr(0, 16));
    }
}

// A page outside the paging hours draws no clear screen first: the row the
// probe wrote on is blank again before the door's text.
TEST(VtermProbe, ProbeRowIsBlankAgainWithoutAClearScreen) {
    for (auto input : {VtermScreen::Input::Utf8, VtermScreen::Input::Cp437}) {
        DoorRun t({}, {17, 30, 0, 2});
        pager(t);
        LiveTerminal term(t, input);
        t.caller(100, "\r");
        EXPECT_EQ(t.h.run({"-PAGE"}), 10);
        EXPECT_TRUE(no_probe_left(term.vt));
        EXPECT_TRUE(term.vt.contains("Paging NOT allowed at this time!")) << term.vt.dump();
        EXPECT_EQ(term.vt.row_cp437(1), "");
    }
}

// libvterm set to 8 bits, no UTF-8 at all: two characters for "é".
TEST(VtermProbe, EightBitTerminalIsCp437) {
    DoorRun t;
    LiveTerminal term(t, VtermScreen::Input::EightBit);
    t.caller(100, "x");
    EXPECT_EQ(t.until_hangup(1000), 1);
    EXPECT_FALSE(kit_caller_utf8());
    EXPECT_EQ(term.vt.row_cp437(1), "x") << term.vt.dump();
    EXPECT_NE(kit_caller_charset_text().find("(found)"), std::string::npos);
}

// A terminal that never answers: after the wait the door goes on in the
// charset it would have used without asking, with every key typed
// meanwhile; an answer that comes much later is not typed either.
TEST(VtermProbe, SilentTerminalKeepsTheDefaultAndTheKeys) {
    DoorRun t;
    t.h.line().respond_with(nullptr);
    t.caller(50, "ab");
    t.caller(150, "c\x1b[A");   // a cursor key among them
    t.caller(300, "d");
    t.caller(1500, "\x1b[1;2R");  // a late position report
    t.caller(2000, "e");
    t.h.console().press_at(2100, kF2);
    EXPECT_EQ(t.until_hangup(3000), 1);
    EXPECT_FALSE(kit_caller_utf8());
    EXPECT_NE(f2_row().find("Terminal: ANSI CP437 (no answer)"), std::string::npos) << f2_row();
    Terminal term(t.h.sent());
    EXPECT_EQ(term.vt.row_cp437(1), "abcde") << term.vt.dump();
    EXPECT_TRUE(no_probe_left(term.vt));
    // The probe went out once, before the first screen.
    const std::string &sent = t.h.sent();
    EXPECT_EQ(sent.find("\x1b[6n"), sent.rfind("\x1b[6n"));
    EXPECT_LT(sent.find("\x1b[6n"), sent.find("\x0c"));
}

// libvterm answers the device attributes as a VT100: both windows' scrolls
// go out as scroll regions, and after them the terminal, the door's model
// of it and the sysop's screen agree cell for cell.
TEST(VtermProbe, VtTerminalScrollsByRegionAndStaysExact) {
    for (auto input : {VtermScreen::Input::Utf8, VtermScreen::Input::Cp437}) {
        DoorRun t;
        LiveTerminal term(t, input);
        chat_script(t);   // the caller's window scrolls
        t.sysop(500, DoorRun::lines_of(12) + "after");   // and the sysop's
        t.caller(600, "more");
        EXPECT_EQ(t.until_hangup(1000), 1);
        const VtermScreen &vt = term.vt;
        const std::string &sent = t.h.sent();
        EXPECT_NE(sent.find("\x1b[1;11r"), std::string::npos);
        EXPECT_NE(sent.find("\x1b[13;23r"), std::string::npos);
        EXPECT_NE(sent.find("\x1b[9M\x1b[r"), std::string::npos);
        EXPECT_EQ(vt.row_cp437(1), "line 10") << vt.dump();
        EXPECT_EQ(vt.row_cp437(12), kBar);
        EXPECT_EQ(vt.row_cp437(13), "line 10");
        EXPECT_EQ(vt.row_cp437(15), "line 12");
        EXPECT_EQ(vt.row_cp437(16), "after");
        EXPECT_TRUE(same_rows(vt, kit.caller, 1, 25));
        EXPECT_TRUE(same_rows(vt, t.h.local()));
        EXPECT_EQ(vt.cursor_row(), kit.caller.row());
        EXPECT_EQ(vt.cursor_col(), kit.caller.col());
    }
}

// A forced charset asks nothing; AVATAR, RIPscrip and plain callers are
// never asked.
TEST(VtermProbe, ForcedCharsetAndOtherTerminalsAreNotAsked) {
    struct Case {
        const char *what;
        CallerKind kind;
        std::vector<std::string> args;
        bool utf8;
    } cases[] = {
        {"--charset=utf8", CallerKind::Ansi, {"--charset=utf8"}, true},
        {"--charset=cp437", CallerKind::Ansi, {"--charset=cp437"}, false},
        {"AVATAR", CallerKind::Avatar, {}, false},
        {"RIPscrip", CallerKind::Rip, {}, false},
        {"plain text", CallerKind::Plain, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DoorRun t({c.kind});
        LiveTerminal term(t, VtermScreen::Input::Utf8);
        t.caller(100, "x");
        EXPECT_EQ(t.until_hangup(1000, c.args), 1);
        EXPECT_EQ(t.h.sent().find("\x1b[6n"), std::string::npos);
        EXPECT_EQ(kit_caller_utf8(), c.utf8);
    }
}

}  // namespace

#else
TEST(VtermCaller, NeedsLibvterm) { GTEST_SKIP() << "built without libvterm"; }
#endif
