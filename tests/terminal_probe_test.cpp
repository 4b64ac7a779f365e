// The probe of the caller's terminal: its answers taken out of what the
// caller sends, however the bytes come in, and the keys typed around them
// kept in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/line/terminal_probe.h"

namespace {

using Charset = TerminalProbe::Charset;

TEST(TerminalProbe, RequestAsksBothQuestionsAttributesFirstAndCleansTheRow) {
    const std::string r = TerminalProbe::request();
    // rfind with position 0 can match only at the very start, so this is a prefix test. The two
    // bytes C3 A9 take one column on a UTF-8 terminal and two on an 8-bit one, which leaves the
    // cursor in column 2 or 3.
    EXPECT_EQ(r.rfind("\r\xC3\xA9", 0), 0u) << "column 1, then the UTF-8 test character";
    size_t da = r.find("\x1b[c"), cpr = r.find("\x1b[6n");
    ASSERT_NE(da, std::string::npos);
    ASSERT_NE(cpr, std::string::npos);
    EXPECT_LT(da, cpr);   // terminals answer in order: the position comes last
    EXPECT_NE(r.find("\r", cpr), std::string::npos);
    // After the carriage return, erase to end of line wipes the test character from column 1 on.
    EXPECT_EQ(r.substr(r.size() - 3), "\x1b[K");
}

TEST(TerminalProbe, AnswersComeOutTypedKeysStayInOrder) {
    struct Case {
        const char *what;
        std::vector<std::string> reads;
        std::string typed;
        bool answered;
        // Follows from the column in the position report: 5;2R gives column 2 and Utf8, 24;3R
        // gives column 3 and Cp437, 7;1R gives column 1 and Unknown.
        Charset charset;
        // Set by an attributes answer that starts with "?"; one that starts with "=" is taken out
        // of the keys but leaves this false.
        bool vt;
    } cases[] = {
        {"a UTF-8 VT terminal", {"\x1b[?1;2c\x1b[5;2R"}, "", true, Charset::Utf8, true},
        {"an 8-bit terminal, no attributes", {"\x1b[24;3R"}, "", true, Charset::Cp437, false},
        {"a 3-byte reading", {"\x1b[1;4R"}, "", true, Charset::Cp437, false},
        {"SyncTERM's CTerm answer is no VT one", {"\x1b[=67;84;101;114;109;1;316c\x1b[1;3R"}, "", true,
         Charset::Cp437, false},
        {"byte by byte", {"\x1b", "[", "?", "6", "2", "c", "\x1b", "[", "9", ";", "2", "R"}, "", true,
         Charset::Utf8, true},
        {"keys before, between and after",
         {"hi\x1b[?6c", "!\x1b[3;", "2Rthere"}, "hi!there", true, Charset::Utf8, true},
        {"a cursor key and a function key are keys",
         {"\x1b[A\x1b[15~\x1bOP", "\x1b[2;2R"}, "\x1b[A\x1b[15~\x1bOP", true, Charset::Utf8, false},
        {"no answer: the keys, a lone Escape at the end too", {"ab", "\x1b"}, "ab\x1b", false,
         Charset::Unknown, false},
        {"an answer cut short is typed", {"x\x1b[12;"}, "x\x1b[12;", false, Charset::Unknown, false},
        {"column 1: nothing was drawn", {"\x1b[7;1R"}, "", true, Charset::Unknown, false},
        {"UTF-8 typed during the wait", {"caf\xC3\xA9", "\x1b[1;2R"}, "caf\xC3\xA9", true, Charset::Utf8,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TerminalProbe p;
        // One probe takes all the reads of a case, so a sequence begun in one read can be
        // completed by the next.
        for (const std::string &r : c.reads) p.feed(r);
        // Asked before finish(): the position report alone settles it, with or without an
        // attributes answer.
        EXPECT_EQ(p.answered(), c.answered);
        // finish() also hands back a sequence still incomplete, such as "\x1b[12;", so no typed
        // byte is lost.
        EXPECT_EQ(p.finish(), c.typed);
        EXPECT_EQ(p.charset(), c.charset);
        EXPECT_EQ(p.vt(), c.vt);
    }
}

// The second report is still removed from the keys, but its column 3 must not turn Utf8 into
// Cp437.
TEST(TerminalProbe, OnlyTheFirstPositionCounts) {
    TerminalProbe p;
    p.feed("\x1b[1;2R\x1b[1;3R");
    EXPECT_EQ(p.finish(), "");
    EXPECT_EQ(p.column(), 2);
    EXPECT_EQ(p.charset(), Charset::Utf8);
}

TEST(TerminalProbe, LateAnswersAreTakenOutOfTheCallersKeys) {
    struct Case {
        std::string in, out;
        bool found;
    } cases[] = {
        {"\x1b[3;3R", "", true},
        {"ab\x1b[?1;2c\x1b[3;2Rcd", "abcd", true},
        {"\x1b[A\x1b", "\x1b[A\x1b", false},
        {"\x1b[12;", "\x1b[12;", false},   // not whole within the read: left to the key decoder
        {"plain", "plain", false},
    };
    for (const Case &c : cases) {
        TerminalProbe p;
        // strip_late() edits the string in place, so it gets a copy of the const case.
        std::string bytes = c.in;
        EXPECT_EQ(p.strip_late(bytes), c.found) << c.in;
        EXPECT_EQ(bytes, c.out);
    }
}

}  // namespace
