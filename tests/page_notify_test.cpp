// The page notification command: started directly with the caller's details
// in its environment, never waited for, no child left behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "kit/kit.h"
#include "kit/kit_internal.h"

namespace {

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Waits (bounded) for a file the notification command writes last.
bool wait_for(const std::string &path) {
    for (int i = 0; i < 1000; ++i) {
        if (exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::map<std::string, std::string> read_values(const std::string &path) {
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

class PageNotifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quortela_notify_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // Waits for the test's "go" file before it writes anything, so the
        // test can see that the door returned while the command still ran.
        // Writes to a temporary name and renames it, so the result appears
        // whole.
        script_ = dir_ + "/notify.sh";
        std::ofstream(script_) << "#!/bin/sh\n"
                                  "out=\"$1\"\n"
                                  "fd0=$(readlink /proc/$$/fd/0)\n"
                                  "fd1=$(readlink /proc/$$/fd/1)\n"
                                  "fd2=$(readlink /proc/$$/fd/2)\n"
                                  "n=0\n"
                                  "while [ ! -e \"$2\" ] && [ $n -lt 1000 ]; do sleep 0.01; n=$((n+1)); done\n"
                                  "{\n"
                                  "  printf 'USER=%s\\n' \"$QUORTELA_USER\"\n"
                                  "  printf 'NODE=%s\\n' \"$QUORTELA_NODE\"\n"
                                  "  printf 'REASON=%s\\n' \"$QUORTELA_REASON\"\n"
                                  "  printf 'ARGS=%s\\n' \"$#\"\n"
                                  "  printf 'ARG3=%s\\n' \"$3\"\n"
                                  "  printf 'FD0=%s\\n' \"$fd0\"\n"
                                  "  printf 'FD1=%s\\n' \"$fd1\"\n"
                                  "  printf 'FD2=%s\\n' \"$fd2\"\n"
                                  "} > \"$out.tmp\"\n"
                                  "mv \"$out.tmp\" \"$out\"\n"
                                  "echo this-goes-nowhere\n"
                                  "echo neither-does-this >&2\n";
        chmod(script_.c_str(), 0755);
        out_ = dir_ + "/env.txt";
        go_ = dir_ + "/go";

        saved_command_ = kit.options.page_notify;
        std::strcpy(saved_name_, od_control.user_name);
        saved_node_ = od_control.od_node;
    }

    void TearDown() override {
        kit.options.page_notify = saved_command_;
        std::strcpy(od_control.user_name, saved_name_);
        od_control.od_node = saved_node_;
        std::string cmd = "rm -rf '" + dir_ + "'";
        [[maybe_unused]] int rc = std::system(cmd.c_str());
    }

    void go() { std::ofstream(go_) << "go\n"; }

    std::string dir_, script_, out_, go_;
    std::string saved_command_;
    char saved_name_[36] = {};
    uint16_t saved_node_ = 0;
};

TEST_F(PageNotifyTest, RunsCommandWithCallerDetailsWithoutWaiting) {
    // Extra blanks and a tab between the words: split without a shell.
    kit.options.page_notify = script_ + "  " + out_ + "\t" + go_ + " third";
    std::strcpy(od_control.user_name, "John Smith");
    od_control.od_node = 7;

    kit_page_notify("I need help with my upload");

    // The command is still held at its gate: had the door waited for it,
    // the result would be there by now.
    EXPECT_FALSE(exists(out_));
    // The middle child was reaped; the command itself is not the door's.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    go();
    ASSERT_TRUE(wait_for(out_));
    auto v = read_values(out_);
    EXPECT_EQ(v["USER"], "John Smith");
    EXPECT_EQ(v["NODE"], "7");
    EXPECT_EQ(v["REASON"], "I need help with my upload");
    EXPECT_EQ(v["ARGS"], "3");
    EXPECT_EQ(v["ARG3"], "third");
    EXPECT_EQ(v["FD0"], "/dev/null");
    EXPECT_EQ(v["FD1"], "/dev/null");
    EXPECT_EQ(v["FD2"], "/dev/null");
}

TEST_F(PageNotifyTest, ReasonWithShellMetacharactersArrivesVerbatim) {
    kit.options.page_notify = script_ + " " + out_ + " " + go_;
    const std::string marker = dir_ + "/pwned";
    const std::string reason = "$(touch " + marker + "); `touch " + marker + "` | & > < * ? \"'\\ $HOME";
    ASSERT_LE(reason.size(), 75u + 60u);

    go();
    kit_page_notify(reason.c_str());
    ASSERT_TRUE(wait_for(out_));
    EXPECT_EQ(read_values(out_)["REASON"], reason);
    EXPECT_FALSE(exists(marker));
}

TEST_F(PageNotifyTest, DoorValuesReplaceInheritedOnes) {
    kit.options.page_notify = script_ + " " + out_ + " " + go_;
    setenv("QUORTELA_REASON", "stale", 1);
    setenv("QUORTELA_USER", "stale", 1);
    std::strcpy(od_control.user_name, "");
    od_control.od_node = 1;

    go();
    kit_page_notify("");
    unsetenv("QUORTELA_REASON");
    unsetenv("QUORTELA_USER");
    ASSERT_TRUE(wait_for(out_));
    auto v = read_values(out_);
    EXPECT_EQ(v["REASON"], "");
    EXPECT_EQ(v["USER"], "");
    EXPECT_EQ(v["NODE"], "1");
}

TEST_F(PageNotifyTest, NoCommandOrMissingProgramStartsNothingAndReturns) {
    for (const char *command : {"", "   ", "/nonexistent/quortela-notify arg"}) {
        SCOPED_TRACE(command);
        kit.options.page_notify = command;
        kit_page_notify("reason");
        errno = 0;
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
}

}  // namespace
