// The console directory: made private, checked when it is there, opened to
// a ConsoleGroup together with the sockets in it.
#include "pc/console_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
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

// `quortela watch` makes a missing directory as a door would, and takes one
// that is there when nobody but its owner can put a socket into it: a door's
// with a ConsoleGroup, or the BBS user's for a sysop of that group.
TEST_F(ConsoleDirTest, WatchMakesTheDirectoryOrTakesOneOnlyItsOwnerWrites) {
    std::string error;
    std::string missing = base_ + "/new";
    ASSERT_TRUE(console_dir_watchable(missing, error)) << error;
    EXPECT_EQ(mode_of(missing), 0700u);

    struct Case {
        const char *name;
        mode_t mode;
        bool others;  // given to another user (needs root)
        bool ok;
    };
    const Case cases[] = {
        {"private", 0700, false, true},
        {"a ConsoleGroup's", 0750, false, true},
        {"the BBS user's", 0750, true, true},
        {"writable by its group", 0770, false, false},
        {"writable by anyone", 0733, false, false},
        {"another's, writable by anyone", 0777, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.others && geteuid() != 0) continue;
        std::string dir = base_ + "/" + std::to_string(&c - cases);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
        if (c.others) {
            ASSERT_EQ(chown(dir.c_str(), 4321, 4321), 0);
        }
        error.clear();
        EXPECT_EQ(console_dir_watchable(dir, error), c.ok) << error;
        if (!c.ok) {
            EXPECT_NE(error.find("writable by others than its owner"), std::string::npos) << error;
        }
        EXPECT_EQ(mode_of(dir), c.mode) << "the tool changed the directory";
    }

    // Not a directory, or a link to one.
    std::string file = base_ + "/file", link = base_ + "/link";
    close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    ASSERT_EQ(symlink(missing.c_str(), link.c_str()), 0);
    for (const std::string &dir : {file, link}) {
        SCOPED_TRACE(dir);
        EXPECT_FALSE(console_dir_watchable(dir, error));
        EXPECT_NE(error.find("is not a directory"), std::string::npos) << error;
    }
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
