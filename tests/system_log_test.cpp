#include "pc/system_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <unistd.h>

#include "tests/support/log_socket.h"

namespace {

class SystemLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quortela-log-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("QUORTELA_LOG_SOCKET", path().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("QUORTELA_LOG_SOCKET");
        rmdir(dir_.c_str());
    }
    std::string path(const std::string &name = "log") const { return dir_ + "/" + name; }

    std::string dir_;
};

// A line as syslog(3) sends it: user.warning, a time stamp, the door's tag
// with its process number, the text.
TEST_F(SystemLogTest, ALineIsTaggedWithTheDoorsProcess) {
    LogSocket log(path());
    ASSERT_TRUE(log.ok());
    SystemLog sl;
    EXPECT_TRUE(sl.write("QUORTELA.CFG line 1: unknown keyword \"SYSOPNMAE\""));
    ASSERT_EQ(log.lines(2000).size(), 1u);
    std::regex form(R"(<12>[A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d quortela\[(\d+)\]: (.*))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(log.lines()[0], m, form)) << log.lines()[0];
    EXPECT_EQ(m[1].str(), std::to_string(getpid()));
    EXPECT_EQ(m[2].str(), "QUORTELA.CFG line 1: unknown keyword \"SYSOPNMAE\"");
}

// What a configuration file holds reaches the log daemon as text: control
// bytes cannot forge a second line or a terminal sequence in a log viewer,
// and a long line is cut to what every daemon takes.
TEST_F(SystemLogTest, ControlBytesAndLengthAreTamed) {
    LogSocket log(path());
    SystemLog sl;
    struct Case {
        std::string text, shown;
    } cases[] = {
        {"a\nquortela[1]: forged", "a?quortela[1]: forged"},
        {"bell\a esc\x1b[2J del\x7f", "bell? esc?[2J del?"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const Case &c : cases) EXPECT_TRUE(sl.write(c.text));
    EXPECT_TRUE(sl.write(std::string(5000, 'x')));
    ASSERT_TRUE(log.wait_for("xxx", 2000));
    ASSERT_EQ(log.lines().size(), 4u) << log.dump();
    for (size_t i = 0; i < 3; ++i) {
        const std::string &l = log.lines()[i];
        EXPECT_EQ(l.substr(l.find("]: ") + 3), cases[i].shown);
    }
    EXPECT_LT(log.lines()[3].size(), 1024u);
}

// No log daemon: the line is lost, the door is not held up and goes on.
TEST_F(SystemLogTest, NoLogSocketLosesTheLine) {
    SystemLog sl;
    EXPECT_FALSE(sl.write("nobody listens"));
    // One that comes later is found (a daemon started after the door).
    LogSocket log(path());
    EXPECT_TRUE(sl.write("now somebody does"));
    EXPECT_TRUE(log.wait_for("now somebody does", 2000)) << log.dump();
}

// A log daemon restarted binds a new socket at the same name; the next
// line goes there.
TEST_F(SystemLogTest, ARestartedDaemonGetsTheNextLine) {
    SystemLog sl;
    {
        LogSocket first(path());
        EXPECT_TRUE(sl.write("one"));
        EXPECT_TRUE(first.wait_for("one", 2000));
    }
    LogSocket second(path());
    sl.write("two");  // may go to the old socket's end and be lost
    sl.write("three");
    EXPECT_TRUE(second.wait_for("three", 2000)) << second.dump();
}

// A daemon that listens on a stream socket gets each line ended by a NUL.
TEST_F(SystemLogTest, AStreamLogSocketGetsWholeLines) {
    LogSocket log(path(), true);
    ASSERT_TRUE(log.ok());
    SystemLog sl;
    EXPECT_TRUE(sl.write("first"));
    EXPECT_TRUE(sl.write("second"));
    ASSERT_TRUE(log.wait_for("second", 2000)) << log.dump();
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_NE(log.lines()[0].find("quortela["), std::string::npos);
    EXPECT_EQ(log.lines()[0].substr(log.lines()[0].size() - 8), "]: first");
}

// The socket the env names, else the system's.
TEST_F(SystemLogTest, TheSocketIsTheSystemsUnlessNamed) {
    EXPECT_EQ(SystemLog::socket_path(), path());
    unsetenv("QUORTELA_LOG_SOCKET");
    EXPECT_EQ(SystemLog::socket_path(), "/dev/log");
}

}  // namespace
