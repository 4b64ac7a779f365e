// What the caller's keys do in both chats, as a terminal of today sends
// them: DEL for Backspace, escape sequences and DoorWay pairs for cursor and
// function keys, CR LF or CR NUL for Enter, UTF-8 or CP437 text, an Escape
// that starts no key. One table, run for the
// split-screen chat (an ANSI caller) and the line-mode chat (a plain-text
// caller): the rows of text each shows on the caller's terminal and on the
// sysop's screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/screen.h"
#include "tests/support/door_harness.h"

namespace {

// Bytes from the caller's line at a time (ms) of the run.
struct Read {
    int64_t at;
    std::string bytes;
};

struct Case {
    const char *what;
    std::vector<Read> reads;
    std::vector<std::string> rows;   // the rows of text the chat shows, in order
};

std::string N(const char *s, size_t n) { return std::string(s, n); }   // bytes with NULs

const Case kCases[] = {
    {"DEL erases like Backspace", {{100, "typo xyz\x7f\x7fQ"}}, {"typo xQ"}},
    {"BS erases", {{100, "ab\bc"}}, {"ac"}},
    {"cursor, function and editing keys show nothing",
     {{100, "a\x1b[Ab\x1bOPc\x1b[3~d\x1bOAe\x1b[1;5Df\x1b[15~g"}}, {"abcdefg"}},
    {"a sequence split across reads", {{100, "a\x1b"}, {150, "["}, {200, "Db"}}, {"ab"}},
    {"DoorWay NUL + scan code", {{100, N("a\0Hb\0Kc\0\x3b" "d", 10)}}, {"abcd"}},
    {"a DoorWay pair split across reads", {{100, N("a\0", 2)}, {150, "Hb"}}, {"ab"}},
    {"CR LF is one Enter", {{100, "a\r\nb"}}, {"a", "b"}},
    {"CR and LF in two reads", {{100, "a\r"}, {150, "\nb"}}, {"a", "b"}},
    {"LF CR is two", {{100, "a\n\rb"}}, {"a", "", "b"}},
    {"lone CR", {{100, "a\rb"}}, {"a", "b"}},
    {"lone LF", {{100, "a\nb"}}, {"a", "b"}},
    {"UTF-8, two and three bytes", {{100, "caf\xC3\xA9 \xE2\x94\x82"}}, {"caf\x82 \xB3"}},
    {"UTF-8 split across reads", {{100, "\xC3"}, {150, "\xA9" "a"}}, {"\x82" "a"}},
    {"UTF-8 that CP437 lacks", {{100, "\xE2\x82\xAC" "1"}}, {"?1"}},
    {"bytes that are no UTF-8 stay CP437", {{100, "\x82t\x82 \xC3x \xFF"}}, {"\x82t\x82 \xC3x \xFF"}},
    {"a lone Escape", {{100, "\x1b"}, {600, "q"}}, {"q"}},
    // An Escape costs no character: the caller has no Alt keys.
    {"Escape + \"!\"", {{100, "hi there\x1b!"}}, {"hi there!"}},
    {"Escape + CP437 e acute", {{100, "caf\x1b\x82!"}}, {"caf\x82!"}},
    {"Escape + UTF-8 e acute", {{100, "caf\x1b\xC3\xA9!"}}, {"caf\x82!"}},
    {"Escape + Enter", {{100, "a\x1b\rb"}}, {"a", "b"}},
    // Telnet's CR NUL is one Enter, and a DoorWay key may follow it.
    {"CR NUL x", {{100, N("a\r\0x", 4)}}, {"a", "x"}},
    {"a DoorWay key after CR NUL", {{100, N("a\r\0\0Hx", 6)}}, {"a", "x"}},
};

// The rows of a screen from `first` on, as many as `want` has.
std::vector<std::string> rows_of(const Screen &s, int first, size_t count) {
    std::vector<std::string> out;
    for (int r = first; r < first + static_cast<int>(count) && r <= Screen::kRows; ++r) {
        std::string row;
        for (int c = 1; c <= Screen::kCols; ++c) row += static_cast<char>(s.at(r, c).ch);
        row.erase(row.find_last_not_of(' ') + 1);
        out.push_back(row);
    }
    return out;
}

// The row below which the line-mode chat's text starts: two rows after the
// text shown when it begins.
int after_before_chat(const Screen &s) {
    for (int r = 1; r <= Screen::kRows; ++r)
        for (int c = 1; c + 8 <= Screen::kCols; ++c)
            if (s.at(r, c).ch == 'c' && rows_of(s, r, 1)[0].find("chat mode to talk") != std::string::npos)
                return r + 2;
    return -1;
}

void run_case(const Case &c, CallerKind kind) {
    DoorHarness h;
    h.remote_caller({kind});
    for (const auto &r : c.reads) h.line().type_at(r.at, r.bytes);
    // The carrier drops at the end: both screens stay as the chat left them.
    h.line().type_at(2000, "");
    h.line().hang_up_when_done();
    EXPECT_EQ(h.run({}), 1);

    CallerScreen caller = h.caller_screen();
    int first = 1;   // the caller's window starts on row 1
    if (kind == CallerKind::Plain) {
        first = after_before_chat(caller.screen());
        ASSERT_GT(first, 0) << "no line-mode chat on the caller's screen";
        ASSERT_EQ(after_before_chat(h.local()), first) << "the local screen is elsewhere";
    }
    EXPECT_EQ(rows_of(caller.screen(), first, c.rows.size()), c.rows) << "the caller's screen";
    EXPECT_EQ(rows_of(h.local(), first, c.rows.size()), c.rows) << "the sysop's screen";
    // Nothing beyond them: no stray row, no piece of a sequence.
    EXPECT_EQ(rows_of(caller.screen(), first + static_cast<int>(c.rows.size()), 1),
              std::vector<std::string>{""});
}

TEST(CallerInput, SplitScreenChat) {
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        run_case(c, CallerKind::Ansi);
    }
}

TEST(CallerInput, LineModeChat) {
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        run_case(c, CallerKind::Plain);
    }
}

// A cursor key is no answer: the action prompt the caller opened waits for
// the letter that follows it.
TEST(CallerInput, CursorKeysDoNotAnswerTheActionPrompt) {
    DoorHarness h;
    h.remote_caller({CallerKind::Ansi});
    h.line().type_at(100, "/");
    h.line().type_at(200, N("\x1b[A\0H\x1bOP", 8));
    h.line().type_at(300, "w");
    h.line().type_at(2000, "");
    h.line().hang_up_when_done();
    EXPECT_EQ(h.run({}), 1);
    EXPECT_TRUE(h.caller_screen().contains("John Smith winks at Jane Doe..."));
}

}  // namespace
