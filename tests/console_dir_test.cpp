// The console directory: made private, checked when it is there, opened to
// a ConsoleGroup together with the sockets in it.
#include "pc/console_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "pc/socket_console.h"

namespace {

class ConsoleDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quortela-dir-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        base_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(base_, ec);
    }
    static mode_t mode_of(const std::string &path) {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    std::string base_;
};

TEST_F(ConsoleDirTest, PlacedUnderQuortelaTmpdirForTheUser) {
    std::string uid = std::to_string(geteuid());
    const char *saved = std::getenv("QUORTELA_TMPDIR");
    std::string keep = saved ? saved : "";
    setenv("QUORTELA_TMPDIR", (base_ + "/").c_str(), 1);
    EXPECT_EQ(console_dir(), base_ + "/quortela-" + uid);
    unsetenv("QUORTELA_TMPDIR");
    EXPECT_EQ(console_dir(), "/tmp/quortela-" + uid);
    if (saved) setenv("QUORTELA_TMPDIR", keep.c_str(), 1);
    EXPECT_EQ(console_node_socket("/d", 7), "/d/node7.sock");
}

TEST_F(ConsoleDirTest, MadePrivateAndAcceptedAgain) {
    std::string dir = base_ + "/q";
    std::string error;
    ASSERT_TRUE(console_dir_prepare(dir, kNoConsoleGroup, error)) << error;
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_TRUE(console_dir_prepare(dir, kNoConsoleGroup, error)) << error;
    // Opened to a group meanwhile: no longer private, refused.
    chmod(dir.c_str(), 0750);
    EXPECT_FALSE(console_dir_prepare(dir, kNoConsoleGroup, error));
    EXPECT_NE(error.find("open to its group"), std::string::npos) << error;
}

TEST_F(ConsoleDirTest, AConsoleGroupGetsTheDirectoryAndTheSocket) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files to another group needs root";
    const gid_t group = 65534;
    std::string dir = base_ + "/q", error;
    ASSERT_TRUE(console_dir_prepare(dir, group, error)) << error;
    struct stat st {};
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    EXPECT_EQ(st.st_gid, group);
    auto console = SocketConsole::open(console_node_socket(dir, 1), error, ColourMode::Ansi16, group);
    ASSERT_TRUE(console) << error;
    ASSERT_EQ(lstat(console_node_socket(dir, 1).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(st.st_gid, group);
    console->restore();
    // A group that may write into the directory could swap the sockets.
    chmod(dir.c_str(), 0770);
    EXPECT_FALSE(console_dir_prepare(dir, group, error));
    EXPECT_NE(error.find("writable by its group"), std::string::npos) << error;
}

TEST_F(ConsoleDirTest, GroupNamesAndNumbers) {
    gid_t gid = 0;
    std::string error;
    EXPECT_TRUE(console_group_id("root", gid, error));
    EXPECT_EQ(gid, 0u);
    EXPECT_TRUE(console_group_id("4321", gid, error));
    EXPECT_EQ(gid, 4321u);
    EXPECT_FALSE(console_group_id("no-such-group-here", gid, error));
    EXPECT_NE(error.find("no such group"), std::string::npos);
}

}  // namespace
