// od_get_key, od_get_answer and od_input_str over the kernel's key buffer.
#include <cstring>

#include "term/screen.h"
#include "tests/support/kit_fixture.h"

namespace {
class InputTest : public KitFixture {
protected:
    void SetUp() override {
        KitFixture::SetUp();
        start();
        line->clear_sent();
    }
    std::string input(const std::string &typed, int max, unsigned char lo = 32,
                      unsigned char hi = 255) {
        line->type(typed);
        char buf[256];
        std::memset(buf, 'X', sizeof buf);
        od_input_str(buf, max, lo, hi);
        EXPECT_LE(std::strlen(buf), static_cast<size_t>(max));
        return buf;
    }
};

TEST_F(InputTest, GetKeyWithoutWaitingReturnsZeroAndTakesNoTime) {
    int64_t t0 = clock->now_ms();
    EXPECT_EQ(od_get_key(FALSE), 0);
    EXPECT_EQ(clock->now_ms(), t0);
}

TEST_F(InputTest, GetKeyWaitsForALaterKey) {
    console->press_at(clock->now_ms() + 2500, 0x1E61);  // 'a' with its scan code
    EXPECT_EQ(od_get_key(TRUE), 'a');
    EXPECT_EQ(od_control.od_last_input, 1);
}

TEST_F(InputTest, GetAnswerIgnoresOtherKeysAndCase) {
    struct Case {
        const char *typed, *choices;
        int want;
    } const cases[] = {
        {"xzy", "YN", 'Y'},   // returned as written in the choices
        {"N", "yn", 'n'},
        {"\r7c", "ABC", 'C'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        line->type(c.typed);
        EXPECT_EQ(od_get_answer(c.choices), c.want);
    }
}

TEST_F(InputTest, GetAnswerDoesNotTakeAScanCodeForALetter) {
    console->press(0x4800);  // Up: 0 then 0x48 'H'
    console->type("q");
    EXPECT_EQ(od_get_answer("HQ"), 'Q');
    // The caller's Left (DoorWay) and Right (ANSI: ESC [ C) answer nothing,
    // nor does DEL, a Backspace, which is no choice here.
    line->type(std::string("\0K\x1b[C\x7fq", 7));
    EXPECT_EQ(od_get_answer("KCQ"), 'Q');
    EXPECT_EQ(od_control.od_last_input, 0);
}

TEST_F(InputTest, InputStrKeepsAtMostMaxAndEchoesOnlyWhatIsKept) {
    std::string typed(80, 'a');
    typed[0] = 'B';
    EXPECT_EQ(input(typed + "\r", 75), "B" + std::string(74, 'a'));
    EXPECT_EQ(line->sent(), "B" + std::string(74, 'a') + "\n\r");
    EXPECT_EQ(kit.screen.at(1, 75).ch, 'a');
}

TEST_F(InputTest, InputStrEditsAndFilters) {
    struct Case {
        const char *what;
        std::string typed;
        int max;
        unsigned char lo, hi;
        const char *want, *echo;
    } const cases[] = {
        {"backspace", "abc\bd\r", 10, 32, 255, "abd", "abc\b \bd\n\r"},
        {"backspace on empty", "\b\bx\r", 10, 32, 255, "x", "x\n\r"},
        {"out of range", "a1b2\r", 10, 'a', 'z', "ab", "ab\n\r"},
        {"enter only", "\r", 10, 32, 255, "", "\n\r"},
        {"control keys", "a\x1b\tb\r", 10, 32, 255, "ab", "ab\n\r"},
        {"backspace after the limit", "abcd\bx\r", 3, 32, 255, "abx", "abc\b \bx\n\r"},
        {"DEL is backspace, cursor keys are no text", "abc\x7f\x1b[D\x1bOHd\r", 10, 32, 255, "abd",
         "abc\b \bd\n\r"},
        {"DoorWay keys are no text", std::string("a\0Kb\0\x53\r", 7), 10, 32, 255, "ab", "ab\n\r"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        line->clear_sent();
        EXPECT_EQ(input(c.typed, c.max, c.lo, c.hi), c.want);
        EXPECT_EQ(line->sent(), c.echo);
    }
}

TEST_F(InputTest, AnExtendedKeysScanCodeComesRightAfterItsZero) {
    line->type(std::string("\0H", 2));   // the caller's Up (DoorWay)
    EXPECT_EQ(od_get_key(TRUE), 0);
    EXPECT_EQ(od_control.od_last_input, 0);
    console->type("x");   // the sysop's keys are taken first, but not between the two
    EXPECT_EQ(od_get_key(TRUE), 0x48);
    EXPECT_EQ(od_control.od_last_input, 0);
    EXPECT_EQ(od_get_key(TRUE), 'x');
    EXPECT_EQ(od_control.od_last_input, 1);
}

TEST_F(InputTest, CrLfEndsOneLineAndLeavesNothingForTheNext) {
    EXPECT_EQ(input("ab\r\n", 10), "ab");
    EXPECT_EQ(input("cd\n", 10), "cd");   // a lone LF is Enter too
    EXPECT_EQ(line->sent(), "ab\n\rcd\n\r");
}

TEST_F(InputTest, InputStrTakesBothSidesAndSkipsExtendedKeys) {
    line->type("a\r");
    od_kernel();
    console->press(0x4B00);  // Left arrow: 0 then 'K'
    console->type("b");
    char buf[16];
    od_input_str(buf, 15, 32, 255);
    // The sysop's keys are taken before the caller's waiting ones.
    EXPECT_STREQ(buf, "ba");
}
}  // namespace
