// The chat log of the built door: the caller on a terminal and the sysop on
// a second one both type, the sysop laughs, and the door is stopped from
// outside. The file named by a relative "ChatLog" with "%d" is found beside
// where the door was started, under the node's number, made with mode 0600,
// and reads back the chat in order up to an end line naming how it ended.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/proc_harness.h"

namespace {

using e2e::DoorRun;

#if defined(QUORTELA_HAVE_VTERM)

bool bar_shown(DoorRun &run) {
    return run.caller_screen().row_text(12).find("Top : John Smith") != std::string::npos &&
           run.console_screen().row_cp437(12).find("Top : John Smith") != std::string::npos;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The clock is the machine's: each line's "HH:MM " is checked for its form
// and then left out.
std::vector<std::string> without_times(const std::vector<std::string> &lines) {
    static const std::regex time("^[0-2][0-9]:[0-5][0-9] ");
    std::vector<std::string> out;
    for (const std::string &l : lines) {
        EXPECT_TRUE(std::regex_search(l, time)) << l;
        out.push_back(l.size() > 6 ? l.substr(6) : l);
    }
    return out;
}

struct StopCase {
    const char *name;
    int sig;
    const char *end;
};

class ChatLogStopped : public ::testing::TestWithParam<StopCase> {};

TEST_P(ChatLogStopped, ReadsBackTheChatInOrder) {
    const StopCase &c = GetParam();
    DoorRun run;
    run.drop_file("DOOR.SYS", e2e::door_sys("COM1:"));
    run.config({"ChatLog logs/chat%d.log"});
    ASSERT_EQ(mkdir(run.dir().file("logs").c_str(), 0755), 0);
    run.caller_on_stdio();
    run.console_on_pty();
    ASSERT_TRUE(run.start({"-P" + run.dir().path(), "-N4"})) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] { return bar_shown(run); })) << run.diagnostics();

    const std::string log = "logs/chat4.log";
    auto logged = [&](size_t n) { return run.dir().exists(log) && lines_of(run.dir().read(log)).size() >= n; };
    ASSERT_TRUE(run.caller().send("Hello sysop\r"));
    ASSERT_TRUE(run.wait([&] { return logged(2); })) << run.diagnostics();
    ASSERT_TRUE(run.console().send("Hello John\r"));
    ASSERT_TRUE(run.wait([&] { return logged(3); })) << run.diagnostics();
    ASSERT_TRUE(run.console().send("/l"));
    ASSERT_TRUE(run.wait([&] { return logged(4); })) << run.diagnostics();
    // Half a line is not a finished one.
    ASSERT_TRUE(run.caller().send("wait"));
    ASSERT_TRUE(run.wait([&] { return run.console_screen().contains("wait"); })) << run.diagnostics();
    run.process().signal(c.sig);
    EXPECT_EQ(run.wait_exit(), 1) << run.diagnostics();

    std::vector<std::string> lines = lines_of(run.dir().read(log));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] "
                                                      "Chat on node 4: John Smith \\(caller\\), Jane Doe \\(sysop\\)")))
        << lines[0];
    lines.erase(lines.begin());
    EXPECT_EQ(without_times(lines), (std::vector<std::string>{
                                        "John Smith: Hello sysop",
                                        "Jane Doe: Hello John",
                                        "* Jane Doe laughs...",
                                        std::string("Chat ended: ") + c.end,
                                    }));
    struct stat st;
    ASSERT_EQ(stat(run.dir().file(log).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(run.stderr_text().find("chat log"), std::string::npos) << run.stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Signals, ChatLogStopped,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM, "the door was stopped (Terminated)"},
                                           StopCase{"Sighup", SIGHUP, "carrier lost"}),
                         [](const ::testing::TestParamInfo<StopCase> &info) { return std::string(info.param.name); });

#else
TEST(ChatLogE2e, NeedsLibvterm) { GTEST_SKIP() << "libvterm is not installed"; }
#endif

}  // namespace
