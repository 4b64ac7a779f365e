// The console directory: made private, checked when it is there, opened to
// a ConsoleGroup together with the sockets in it.
#include "pc/console_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <string>
#include <vector>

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

// Restores an environment variable when the test ends.
class SavedEnv {
public:
    explicit SavedEnv(const char *name) : name_(name) {
        const char *v = std::getenv(name);
        had_ = v != nullptr;
        if (had_) value_ = v;
    }
    ~SavedEnv() {
        if (had_) {
            setenv(name_, value_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char *name_;
    bool had_ = false;
    std::string value_;
};

// QUORTELA_TMPDIR decides; else the user's runtime directory, which no
// other user can take first, unless a ConsoleGroup must get in; else /tmp.
TEST_F(ConsoleDirTest, PlacedWhereNoOtherUserCanMakeItFirst) {
    SavedEnv tmpdir("QUORTELA_TMPDIR"), runtime("XDG_RUNTIME_DIR");
    std::string uid = std::to_string(geteuid());
    setenv("QUORTELA_TMPDIR", (base_ + "/").c_str(), 1);
    std::string xdg = base_ + "/run";
    ASSERT_EQ(mkdir(xdg.c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
    EXPECT_EQ(console_dir(), base_ + "/quortela-" + uid);
    EXPECT_EQ(console_dirs_of(geteuid()), std::vector<std::string>{base_ + "/quortela-" + uid});
    EXPECT_EQ(console_node_socket("/d", 7), "/d/node7.sock");

    unsetenv("QUORTELA_TMPDIR");
    struct stat st {};
    if (lstat("/run/quortela", &st) == 0) GTEST_SKIP() << "this system has /run/quortela";
    EXPECT_EQ(console_dir(), xdg + "/quortela");
    EXPECT_EQ(console_dir(true), "/tmp/quortela-" + uid);
    // The tools look wherever a door of the user may be.
    std::vector<std::string> all = console_dirs_of(geteuid());
    EXPECT_NE(std::find(all.begin(), all.end(), xdg + "/quortela"), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "/tmp/quortela-" + uid), all.end());
    // A runtime directory others could enter is none.
    chmod(xdg.c_str(), 0755);
    EXPECT_EQ(console_dir(), "/tmp/quortela-" + uid);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(console_dir(), "/tmp/quortela-" + uid);
}

// The door's own directory is put right (it is the door's); one others
// can write to is refused, since they may have put anything into it.
TEST_F(ConsoleDirTest, MadePrivateAndAcceptedAgain) {
    std::string dir = base_ + "/q";
    std::string error;
    ASSERT_TRUE(console_dir_prepare(dir, kNoConsoleGroup, error)) << error;
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_TRUE(console_dir_prepare(dir, kNoConsoleGroup, error)) << error;
    // Opened to a group by an earlier door with a ConsoleGroup: private again.
    chmod(dir.c_str(), 0750);
    EXPECT_TRUE(console_dir_prepare(dir, kNoConsoleGroup, error)) << error;
    EXPECT_EQ(mode_of(dir), 0700u);
    chmod(dir.c_str(), 0770);
    EXPECT_FALSE(console_dir_prepare(dir, kNoConsoleGroup, error));
    EXPECT_NE(error.find("writable by its group"), std::string::npos) << error;
    chmod(dir.c_str(), 0733);
    EXPECT_FALSE(console_dir_prepare(dir, kNoConsoleGroup, error));
    EXPECT_NE(error.find("writable by every user (mode 0733)"), std::string::npos) << error;
    EXPECT_FALSE(console_dir_usable(dir, kNoConsoleGroup, error));
    EXPECT_EQ(mode_of(dir), 0733u) << "a check changed the directory";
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

// The tools take a directory only when nobody but the user whose doors it
// holds could have made it or put a socket into it; they change nothing.
TEST_F(ConsoleDirTest, ToolsTrustADirectoryOnlyItsOwnUserWrites) {
    std::string error;
    uid_t owner = 1;
    bool missing = false;
    std::string uid = std::to_string(geteuid());
    EXPECT_FALSE(console_dir_trusted(base_ + "/quortela-" + uid, owner, error, &missing));
    EXPECT_TRUE(missing);
    EXPECT_NE(mode_of(base_), 0u);
    struct stat st {};
    EXPECT_NE(lstat((base_ + "/quortela-" + uid).c_str(), &st), 0) << "the tool made the directory";

    struct Case {
        const char *name;
        mode_t mode;
        uid_t chown_to;  // -1: the test's own (others need root)
        bool ok;
        const char *reason;
    };
    const uid_t me = static_cast<uid_t>(-1);
    const Case cases[] = {
        {"private", 0700, me, true, ""},
        {"a ConsoleGroup's", 0750, me, true, ""},
        {"writable by its group", 0770, me, true, ""},
        {"writable by anyone", 0733, me, false, "writable by every user (mode 0733)"},
        {"another's, named for this user", 0700, 4321, false, "is owned by user 4321, not by user "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.chown_to != me && geteuid() != 0) continue;
        std::string sub = base_ + "/" + std::to_string(&c - cases);
        ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
        std::string dir = sub + "/quortela-" + uid;
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
        if (c.chown_to != me) {
            ASSERT_EQ(chown(dir.c_str(), c.chown_to, c.chown_to), 0);
        }
        error.clear();
        EXPECT_EQ(console_dir_trusted(dir, owner, error, &missing), c.ok) << error;
        EXPECT_FALSE(missing);
        if (c.ok) {
            EXPECT_EQ(owner, geteuid());
        }
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(mode_of(dir), c.mode) << "the tool changed the directory";
    }

    // Not a directory, or a link to one: named as what they are.
    std::string file = base_ + "/f/quortela-" + uid, link = base_ + "/l/quortela-" + uid;
    mkdir((base_ + "/f").c_str(), 0700);
    mkdir((base_ + "/l").c_str(), 0700);
    close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    ASSERT_EQ(symlink(base_.c_str(), link.c_str()), 0);
    EXPECT_FALSE(console_dir_trusted(file, owner, error));
    EXPECT_NE(error.find("is a plain file, owned by user "), std::string::npos) << error;
    EXPECT_FALSE(console_dir_trusted(link, owner, error));
    EXPECT_NE(error.find("is a symbolic link, owned by user "), std::string::npos) << error;

    // A directory of any other name belongs to its owner.
    EXPECT_TRUE(console_dir_trusted(base_, owner, error)) << error;
    EXPECT_EQ(owner, geteuid());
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

// The tools find a node's socket by its name alone: what console_node_socket
// makes, and nothing that merely looks like it.
TEST(ConsoleNodeSocket, TheToolsKnowASocketByTheNameTheDoorGivesIt) {
    for (int node : {0, 1, 12, 65535}) {
        const std::string path = console_node_socket("/d", node);
        EXPECT_EQ(path, "/d/node" + std::to_string(node) + ".sock");
        EXPECT_TRUE(is_node_socket(path.substr(3))) << path;
    }
    struct Case {
        const char *name;
        bool socket;
    } cases[] = {
        {"node1.sock", true},   {"nodeX.sock", true},      {"node.sock", false},
        {"node", false},        {".sock", false},          {"", false},
        {"Node1.sock", false},  {"node1.SOCK", false},     {"node1.socket", false},
        {"node1.sock~", false}, {"xnode1.sock", false},    {"node1.sock.lock", false},
    };
    for (const Case &c : cases) EXPECT_EQ(is_node_socket(c.name), c.socket) << '"' << c.name << '"';
}

}  // namespace
