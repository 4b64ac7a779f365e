// The built door started with -PAGE inside today's paging hours and a short
// page: the caller gives a reason, the sysop sees the notice on the console
// alone, the caller one ring marker per cycle; the sysop's C opens the split
// screen, and with no answer the caller is told so and goes back to the BBS.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/proc_harness.h"

namespace {

using e2e::DoorRun;

#if defined(QUORTELA_HAVE_VTERM)

const char kNotice[] = "User is paging with the reason above, press [C] to chat, [A] to abort!";
const char kNoAnswer[] = "Sysop ain't picking up! Try again later maybe ...";

std::vector<std::string> paging_config(int cycles) {
    std::vector<std::string> lines;
    for (const char *day : {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"})
        lines.push_back(std::string(day) + "PagingHours 0:00 23:59");
    lines.push_back("PageDuration " + std::to_string(cycles));
    return lines;
}

size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class Page : public ::testing::Test {
protected:
    void SetUp() override {
        if (e2e::last_minute_of_day()) GTEST_SKIP() << "23:59 lies outside the paging hours 0:00 23:59";
    }

    // Starts the page and gives the reason; true once the first marker rang.
    bool page_with_reason(DoorRun &run, int cycles) {
        run.drop_file("DOOR.SYS", e2e::door_sys());
        run.config(paging_config(cycles));
        run.caller_on_socket(7);
        run.console_on_pty();
        if (!run.start({"-P" + run.dir().path(), "--line=fd:7", "-PAGE"})) return false;
        if (!run.wait([&] {
                return run.caller_screen().contains("Why ya wanna chat? (Enter alone to cancel!)");
            }))
            return false;
        if (!run.caller().send("need a hand\r")) return false;
        return run.wait([&] { return run.caller_screen().contains("<*>"); });
    }
};

TEST_F(Page, SysopsCOpensTheSplitScreen) {
    DoorRun run;
    // Three cycles: time enough for the key to land while it rings.
    ASSERT_TRUE(page_with_reason(run, 3)) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] { return run.console_screen().contains(kNotice); })) << run.diagnostics();
    EXPECT_TRUE(run.console_screen().contains("need a hand"));
    EXPECT_EQ(run.caller_text().find(kNotice), std::string::npos) << "the notice is the sysop's alone";

    ASSERT_TRUE(run.console().send("c"));
    ASSERT_TRUE(run.wait([&] {
        return run.caller_screen().row_text(12).find("Top : John Smith  Bottom : Jane Doe") != std::string::npos;
    })) << run.diagnostics();
    EXPECT_EQ(run.caller_text().find(kNoAnswer), std::string::npos);
    ASSERT_TRUE(run.caller().send("thanks"));
    ASSERT_TRUE(run.wait([&] { return run.console_screen().row_cp437(1) == "thanks"; })) << run.diagnostics();

    ASSERT_TRUE(run.console().send("\x1b"));
    EXPECT_EQ(run.wait_exit(), 10) << run.diagnostics();
}

TEST_F(Page, NoAnswerEndsWithErrorlevel10) {
    DoorRun run;
    ASSERT_TRUE(page_with_reason(run, 1)) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] {
        return run.caller_text().find("Smack [Enter] to Continue") != std::string::npos;
    })) << run.diagnostics();
    const std::string said = run.caller_text();
    EXPECT_NE(said.find(kNoAnswer), std::string::npos);
    CallerScreen screen = run.caller_screen();
    size_t markers = 0;
    for (int r = 1; r <= 25; ++r) markers += count(screen.row_text(r), "<*>");
    EXPECT_EQ(markers, 1u) << "one cycle, one marker";

    ASSERT_TRUE(run.caller().send("\r"));
    EXPECT_EQ(run.wait_exit(), 10) << run.diagnostics();
    EXPECT_FALSE(run.caller_screen().contains("Top : John Smith")) << "a chat opened";
}

#else
TEST(PageE2e, NeedsLibvterm) { GTEST_SKIP() << "libvterm is not installed"; }
#endif

}  // namespace
