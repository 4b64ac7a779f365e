// The action prompt: shown only to the side that typed '/' in column 1, the
// next key of that side picks an action line for both screens or just goes
// on; the RIPscrip caller gets a pick list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/screen.h"
#include "kit/kit_internal.h"
#include "quortela/door.h"
#include "tests/support/door_harness.h"
#include "tests/support/test_text.h"

namespace {

// The prompt is 59 characters long, which is where column 60 for the cursor after it and the 59
// blanks that erase it come from in the tests below.
const std::string kPrompt = "Do what: (L=Laugh, S=Sigh, W=Wink, C=Cry, Other=Continue) >";

// One chat from set-up to hang-up. A test gives all keys their times first, then calls
// until_hangup(), which does the run, and looks at the screens and the door's variables only after
// that.
struct ChatRun {
    explicit ChatRun(CallerKind kind = CallerKind::Ansi) {
        CallerSetup c;
        c.kind = kind;
        h.remote_caller(c);
    }
    // Keys of one side at a time on the kit's clock.
    void keys(int side, int64_t at, const std::string &k) {
        // Side 0 is the caller and side 1 the sysop, the same numbers that index command[],
        // cursor_col[] and word_length[]. The console takes its keys one by one, all at the same
        // time `at`.
        if (side == 0)
            h.line().type_at(at, k);
        else
            for (unsigned char ch : k) h.console().press_at(at, ch);
    }
    // The carrier drops at `at`, leaving both screens as the chat drew them.
    int until_hangup(int64_t at) {
        h.line().type_at(at, "");
        h.line().hang_up_when_done();
        return h.run({});
    }
    std::string local_row(int r) const { return row_text(h.local(), r); }
    DoorHarness h;
};

TEST(Actions, AnswersPutTheirLineOnBothScreens) {
    struct Case {
        int side;
        char answer;
        std::string line;
        int second_name_at;  // column of the wink's second name, 0 none
    } cases[] = {
        {0, 'L', "John Smith laughs...", 0},
        {0, 'l', "John Smith laughs...", 0},
        {0, 's', "John Smith sighs...", 0},
        {0, 'C', "John Smith is crying...", 0},
        {0, 'w', "John Smith winks at Jane Doe...", 21},
        {1, 'W', "Jane Doe winks at John Smith...", 19},
        {1, 'S', "Jane Doe sighs...", 0},
        {1, 'c', "Jane Doe is crying...", 0},
        {1, 'l', "Jane Doe laughs...", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.side ? "sysop " : "caller ") + c.answer);
        ChatRun t;
        t.keys(c.side, 100, "/");
        t.keys(c.side, 200, std::string(1, c.answer));
        EXPECT_EQ(t.until_hangup(1000), 1);
        // The caller's text starts on row 1 and the sysop's on row 13, on both screens alike.
        int row = c.side ? 13 : 1;
        CallerScreen s = t.h.caller_screen();
        EXPECT_EQ(s.row_text(row), c.line);
        EXPECT_EQ(t.local_row(row), c.line);
        // The name opens the line, so this is the column of its last letter: 10 for John Smith,
        // which puts the space at column 11 and the verb at 12. The space still has the name's
        // colour; the verb does not.
        size_t name_end = c.line.find(c.side ? "Jane Doe" : "John Smith") + (c.side ? 8 : 10);
        for (const Screen *scr : {&s.screen(), &t.h.local()}) {
            EXPECT_EQ(scr->at(row, 1).attr, 0x0A);
            EXPECT_EQ(scr->at(row, static_cast<int>(name_end) + 1).attr, 0x0A);  // the space
            EXPECT_EQ(scr->at(row, static_cast<int>(name_end) + 2).attr, 0x02);
            if (c.second_name_at) {
                EXPECT_EQ(scr->at(row, c.second_name_at).attr, 0x0A);
                // The line's length is also the column of its last dot, which shows that the
                // colour changes back after the second name.
                EXPECT_EQ(scr->at(row, static_cast<int>(c.line.size())).attr, 0x02);
            }
        }
        EXPECT_EQ(s.row(), row + 1);
        EXPECT_EQ(s.col(), 1);
        EXPECT_EQ(t.h.local().row(), row + 1);
        EXPECT_EQ(t.h.local().col(), 1);
        // command[side] is 1 while that side's prompt waits for its key, and must be 0 again once
        // the key has come.
        EXPECT_EQ(command[c.side], 0);
        EXPECT_EQ(s.contains("Do what"), false);
        EXPECT_EQ(t.local_row(row + 1), "");
    }
}

TEST(Actions, OtherKeysOnlyEraseThePromptAndAreLost) {
    for (int side : {0, 1}) {
        // Enter and '/' have a meaning of their own in column 1, so they show that the answer is
        // swallowed: the cursor stays on its row and no second prompt opens.
        for (std::string answer : {"x", "\r", "/", " "}) {
            // The key is traced as its number, so Enter reads as 13 instead of breaking the
            // message.
            SCOPED_TRACE(std::string(side ? "sysop " : "caller ") + std::to_string(answer[0]));
            ChatRun t;
            t.keys(side, 100, "/");
            t.keys(side, 200, answer);
            EXPECT_EQ(t.until_hangup(1000), 1);
            int row = side ? 13 : 1;
            CallerScreen s = t.h.caller_screen();
            EXPECT_EQ(s.row_text(row), "");
            EXPECT_EQ(t.local_row(row), "");
            EXPECT_EQ(t.h.local().row(), row);
            EXPECT_EQ(t.h.local().col(), 1);
            EXPECT_EQ(cursor_col[side], 1);
            EXPECT_EQ(word_length[side], 0);
            EXPECT_EQ(command[side], 0);
        }
    }
}

TEST(Actions, CallersPromptReachesTheCallerAlone) {
    ChatRun t;
    t.keys(0, 100, "/");
    EXPECT_EQ(t.until_hangup(1000), 1);
    CallerScreen s = t.h.caller_screen();
    EXPECT_EQ(s.row_text(1), kPrompt);
    EXPECT_EQ(s.col(), 60);
    EXPECT_EQ(t.local_row(1), "");
    EXPECT_EQ(command[0], 1);
    // The door's own column stays at 1 although the terminal's cursor stands at 60: the prompt
    // does not count as typed text.
    EXPECT_EQ(cursor_col[0], 1);
}

TEST(Actions, SysopsPromptReachesTheSysopAlone) {
    ChatRun t;
    t.keys(1, 100, "/");
    EXPECT_EQ(t.until_hangup(1000), 1);
    EXPECT_EQ(t.local_row(13), kPrompt);
    EXPECT_EQ(t.h.local().col(), 60);
    EXPECT_EQ(t.h.sent().find("Do what"), std::string::npos);
    EXPECT_EQ(t.h.caller_screen().row_text(13), "");
    EXPECT_EQ(command[1], 1);

    // Erased again by the answer, still on the sysop's screen alone.
    ChatRun u;
    u.keys(1, 100, "/");
    u.keys(1, 200, "l");
    EXPECT_EQ(u.until_hangup(1000), 1);
    // The bytes sent are searched, not the caller's screen, because a prompt that was sent and
    // then wiped would leave no trace there.
    EXPECT_EQ(u.h.sent().find("Do what"), std::string::npos);
    EXPECT_EQ(u.h.sent().find(std::string(59, ' ')), std::string::npos);
    EXPECT_EQ(u.local_row(13), "Jane Doe laughs...");
}

TEST(Actions, CallersEraseIsSentToTheCallerOnly) {
    ChatRun t;
    t.keys(0, 100, "/");
    t.keys(0, 200, "q");
    EXPECT_EQ(t.until_hangup(1000), 1);
    // The erase goes back to column 1, blanks the 59 characters and goes back again, so the next
    // text starts where the prompt did.
    EXPECT_NE(t.h.sent().find(kPrompt + "\r" + std::string(59, ' ') + "\r"), std::string::npos);
}

TEST(Actions, RipCallerGetsThePickList) {
    ChatRun t(CallerKind::Rip);
    t.keys(0, 100, "/");
    t.keys(0, 200, "S");
    EXPECT_EQ(t.until_hangup(1000), 1);
    // The literal is split after \x1b because a hex escape takes in every hex digit that follows,
    // and the zeros would become part of it.
    const std::string pick =
        "\r!|1\x1b"
        "0000((*Command::L@Laugh,S@Sigh,W@Wink,C@Cry,^M@Continue))|#|#|#\n";
    // Checks the literal itself before it is searched for: 5 bytes in the first piece and 64 in
    // the second.
    ASSERT_EQ(pick.size(), 69u);
    EXPECT_NE(t.h.sent().find(pick), std::string::npos);
    EXPECT_EQ(t.h.sent().find(kPrompt), std::string::npos);
    EXPECT_NE(t.h.sent().find("sighs..."), std::string::npos);
}

TEST(Actions, OtherSideTypesWhileAPromptWaits) {
    ChatRun t;
    t.keys(0, 100, "/");
    t.keys(1, 200, "/");      // both prompts pending at once
    t.keys(0, 300, "w");
    t.keys(1, 400, "x");      // the sysop's prompt goes without a line
    t.keys(1, 500, "hey");
    EXPECT_EQ(t.until_hangup(1000), 1);
    CallerScreen s = t.h.caller_screen();
    EXPECT_EQ(s.row_text(1), "John Smith winks at Jane Doe...");
    // Only the later keys are here: the 'x' was used up as the answer, and the erased prompt left
    // the sysop at column 1.
    EXPECT_EQ(s.row_text(13), "hey");
    EXPECT_EQ(t.local_row(13), "hey");
    EXPECT_EQ(t.local_row(1), "John Smith winks at Jane Doe...");
}

TEST(Actions, ActionOnTheLastRowScrollsAfterTheLine) {
    ChatRun t;
    std::string ten;
    // Ten numbers, each ended by Enter, take the caller from row 1 to row 11, where the action
    // line is then drawn. Afterwards the 10 from row 10 is on row 1 and the action line on row 2,
    // both nine rows higher, and typing goes on in row 3.
    for (int i = 1; i <= 10; ++i) ten += std::to_string(i) + "\r";
    t.keys(0, 100, ten + "/");
    t.keys(0, 200, "c");
    t.keys(0, 300, "ok");
    EXPECT_EQ(t.until_hangup(1000), 1);
    CallerScreen s = t.h.caller_screen();
    EXPECT_EQ(s.row_text(1), "10");
    EXPECT_EQ(s.row_text(2), "John Smith is crying...");
    EXPECT_EQ(s.row_text(3), "ok");
    EXPECT_EQ(t.local_row(2), "John Smith is crying...");
    EXPECT_EQ(t.local_row(3), "ok");
}

}  // namespace
