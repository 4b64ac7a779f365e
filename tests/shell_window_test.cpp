// The notice window the caller sees while the sysop is in a shell during the
// split-screen chat, the chat area given back afterwards with the cursor
// where the last typist stopped, and the kit's own texts outside the chat.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "term/screen.h"
#include "kit/kit_internal.h"
#include "quortela/door.h"
#include "tests/support/door_harness.h"
#include "tests/support/test_text.h"

namespace {

constexpr uint16_t kAltJ = 0x2400;
constexpr uint16_t kEscape = 0x011B;

// The sysop's shell is a program that ends at once.
class ShellWindow : public ::testing::Test {
protected:
    void SetUp() override {
        const char *old = std::getenv("COMSPEC");
        had_comspec_ = old != nullptr;
        if (old) old_comspec_ = old;
        setenv("COMSPEC", "/bin/true", 1);
    }
    void TearDown() override {
        if (had_comspec_)
            setenv("COMSPEC", old_comspec_.c_str(), 1);
        else
            unsetenv("COMSPEC");
    }
    void caller(CallerKind kind) {
        CallerSetup c;
        c.kind = kind;
        h.remote_caller(c);
    }
    void sysop_keys(int64_t at, const std::string &keys) {
        for (unsigned char ch : keys) h.console().press_at(at, ch);
    }
    std::string local_row(int r) const { return row_text(h.local(), r); }

    DoorHarness h;
    bool had_comspec_ = false;
    std::string old_comspec_;
};

TEST_F(ShellWindow, NoticeWhileInTheShellThenTheChatComesBack) {
    caller(CallerKind::Ansi);
    std::string ten;
    for (int i = 1; i <= 10; ++i) ten += std::to_string(i) + "\r";
    h.line().type_at(100, ten + "abc");
    sysop_keys(200, "s1\rs2\rs3");
    h.line().type_at(250, "d");
    h.console().press_at(300, kAltJ);
    h.line().type_at(400, "e");
    h.line().type_at(1000, "");
    h.line().hang_up_when_done();
    EXPECT_EQ(h.run({}), 1);

    const std::string &sent = h.sent();
    EXPECT_EQ(sent.find("Please wait a moment"), std::string::npos);
    EXPECT_EQ(sent.find("Thanks for waiting"), std::string::npos);

    // The caller's screen while the sysop is away: up to the notice's last text.
    const std::string last = "He/She will return in a few moments...";
    size_t end = sent.find(last);
    ASSERT_NE(end, std::string::npos);
    CallerScreen during(CallerScreen::Mode::Ansi);
    during.feed(std::string_view(sent).substr(0, end + last.size()));
    // Inside the frame (columns 18 to 62): blanks around the centred text.
    EXPECT_EQ(during.row_text(11).substr(17, 45),
              std::string(8, ' ') + "The Sysop has shelled to DOS" + std::string(9, ' '));
    EXPECT_EQ(during.row_text(13).substr(20, 38), last);
    EXPECT_EQ(during.at(11, 26).attr, 0x1B);
    EXPECT_EQ(during.at(13, 21).attr, 0x1B);
    EXPECT_EQ(during.at(9, 17).attr, 0x1F);    // frame
    EXPECT_EQ(during.at(15, 63).attr, 0x1F);
    EXPECT_EQ(during.at(12, 40).attr, 0x1B);   // inside, over the bar
    std::string top = during.row_text(9).substr(16, 47);
    EXPECT_NE(top.find(" DOS Shell "), std::string::npos);
    EXPECT_EQ(during.at(9, 17 + static_cast<int>(top.find("DOS Shell"))).attr, 0x1A);
    EXPECT_EQ(during.row_text(8), "8");         // outside the window nothing moved
    EXPECT_EQ(during.row_text(16), "");

    // Afterwards: rows 9 to 15 as before, typing goes on where it stopped.
    CallerScreen after = h.caller_screen();
    const char *rows[] = {"9", "10", "abcde", nullptr, "s1", "s2", "s3"};
    for (int r = 9; r <= 15; ++r) {
        if (!rows[r - 9]) continue;
        EXPECT_EQ(after.row_text(r), rows[r - 9]) << r;
        EXPECT_EQ(local_row(r), rows[r - 9]) << r;
    }
    EXPECT_EQ(after.row_text(12).rfind("  Top : John Smith", 0), 0u);
    EXPECT_EQ(local_row(12).rfind("  Top : John Smith", 0), 0u);
    EXPECT_EQ(after.at(12, 9).attr, 0x71);
    EXPECT_EQ(after.at(11, 5).attr, 0x0F);
    EXPECT_EQ(after.row(), 11);
    EXPECT_EQ(after.col(), 6);
    EXPECT_EQ(h.local().row(), 11);
    EXPECT_EQ(h.local().col(), 6);
    EXPECT_EQ(shell_window, nullptr);
}

TEST_F(ShellWindow, SysopTypedLastGetsTheCursorBack) {
    caller(CallerKind::Avatar);
    h.line().type_at(100, "abc");
    sysop_keys(200, "xy");
    h.console().press_at(300, kAltJ);
    sysop_keys(400, "z");
    h.line().type_at(1000, "");
    h.line().hang_up_when_done();
    EXPECT_EQ(h.run({}), 1);
    CallerScreen s = h.caller_screen();
    EXPECT_EQ(s.row_text(13), "xyz");
    EXPECT_EQ(local_row(13), "xyz");
    EXPECT_EQ(s.at(13, 3).attr, 0x0C);
    EXPECT_NE(h.sent().find("The Sysop has shelled to DOS"), std::string::npos);
}

// What the sysop alone sees (the action prompt, the status line) stays off
// the caller's screen, also when the notice window is taken away over it.
TEST_F(ShellWindow, SysopOnlyTextNeverReachesTheCaller) {
    const std::string prompt = "Do what: (L=Laugh, S=Sigh, W=Wink, C=Cry, Other=Continue) >";
    for (CallerKind kind : {CallerKind::Ansi, CallerKind::Avatar}) {
        SCOPED_TRACE(kind == CallerKind::Ansi ? "ANSI" : "AVATAR");
        DoorHarness run;
        CallerSetup c;
        c.kind = kind;
        run.remote_caller(c);
        run.line().type_at(100, "hi");
        run.console().press_at(200, '/');
        run.console().press_at(300, kAltJ);
        run.line().type_at(1000, "");
        run.line().hang_up_when_done();
        EXPECT_EQ(run.run({}), 1);

        CallerScreen s = run.caller_screen();
        for (const char *sysop_only : {"Do what", "Sigh", "Continue) >", "Time left", "F9 help"}) {
            EXPECT_EQ(run.sent().find(sysop_only), std::string::npos) << sysop_only;
            EXPECT_FALSE(s.contains(sysop_only)) << sysop_only;
        }
        // The rows under the notice are the caller's own: his line, the bar
        // and the sysop's empty window.
        EXPECT_EQ(s.row_text(1), "hi");
        EXPECT_EQ(s.row_text(12).rfind("  Top : John Smith", 0), 0u);
        for (int r = 13; r <= 15; ++r) EXPECT_EQ(s.row_text(r), "") << r;
        // The sysop's prompt is still pending on his own screen.
        std::string row13;
        for (int col = 1; col <= 80; ++col) row13 += static_cast<char>(run.local().at(13, col).ch);
        EXPECT_EQ(row13.rfind(prompt, 0), 0u) << row13;
    }
}

TEST_F(ShellWindow, OutsideTheSplitScreenTheKitsTextsShow) {
    caller(CallerKind::Plain);
    h.line().type_at(100, "hello");
    h.console().press_at(200, kAltJ);
    h.console().press_at(300, kEscape);
    EXPECT_EQ(h.run({}), 10);
    const std::string &sent = h.sent();
    EXPECT_NE(sent.find("\n\rPlease wait a moment...\n\r"), std::string::npos);
    EXPECT_NE(sent.find("\n\r...Thanks for waiting\n\r\n\r"), std::string::npos);
    EXPECT_EQ(sent.find("DOS Shell"), std::string::npos);
    EXPECT_EQ(sent.find("The Sysop has shelled"), std::string::npos);
}

}  // namespace
