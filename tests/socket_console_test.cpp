#include "pc/socket_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "kit/term/screen.h"

namespace {

class SocketConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quortela-sock-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/console";
    }
    void TearDown() override {
        for (int fd : clients_) close(fd);
        console_.reset();
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }

    void open_console() {
        std::string error;
        console_ = SocketConsole::open(path_, error, ColourMode::Ansi16);
        ASSERT_TRUE(console_) << error;
    }

    int connect_client() {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path_.c_str());
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        clients_.push_back(fd);
        pump();
        return fd;
    }

    // What the door's kernel does: wait on the console's descriptor, act.
    void pump(int wait_ms = 20) {
        struct pollfd p = {console_->poll_fd(), console_->poll_events(), 0};
        int rc = ::poll(&p, 1, wait_ms);
        console_->on_ready(rc > 0 ? p.revents : 0);
    }

    std::string read_client(int fd, int wait_ms = 100) {
        std::string out;
        char buf[65536];
        struct pollfd p = {fd, POLLIN, 0};
        while (::poll(&p, 1, wait_ms) > 0) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
            wait_ms = 10;
        }
        return out;
    }

    bool closed_by_door(int fd) {
        char c;
        struct pollfd p = {fd, POLLIN, 0};
        return ::poll(&p, 1, 1000) == 1 && read(fd, &c, 1) == 0;
    }

    void close_client(int fd) {
        close(fd);
        clients_.erase(std::find(clients_.begin(), clients_.end(), fd));
    }

    std::string dir_, path_;
    std::vector<int> clients_;
    std::unique_ptr<SocketConsole> console_;
};

TEST_F(SocketConsoleTest, SocketIsOwnerOnly) {
    open_console();
    struct stat st;
    ASSERT_EQ(lstat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(console_->attached());
}

TEST_F(SocketConsoleTest, AttachGetsAFullRedrawThenChanges) {
    open_console();
    Screen s;
    s.write("before attach", 13);
    console_->show(s);  // nobody there: nothing to do

    int c = connect_client();
    EXPECT_TRUE(console_->attached());
    console_->show(s);
    std::string first = read_client(c);
    EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(first.find("before attach"), std::string::npos);

    s.set_cursor(5, 1);
    s.write("live", 4);
    console_->show(s);
    std::string second = read_client(c);
    EXPECT_EQ(second.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(second.find("live"), std::string::npos);
}

TEST_F(SocketConsoleTest, SecondSysopIsRefused) {
    open_console();
    int first = connect_client();
    int second = connect_client();
    EXPECT_EQ(read_client(second), SocketConsole::kRefusal);
    EXPECT_TRUE(closed_by_door(second));
    EXPECT_TRUE(console_->attached());
    console_->bell();
    EXPECT_EQ(read_client(first), "\a");
}

TEST_F(SocketConsoleTest, KeysFromTheAttachedSysop) {
    open_console();
    int c = connect_client();
    ASSERT_EQ(write(c, "c\x1b[B\x1bh", 6), 6);
    std::vector<uint16_t> keys;
    for (int i = 0; i < 50 && keys.size() < 3; ++i) {
        pump();
        while (console_->key_waiting()) keys.push_back(console_->read_key());
    }
    EXPECT_EQ(keys, (std::vector<uint16_t>{0x2E63, 0x5000, 0x2300}));
}

TEST_F(SocketConsoleTest, DetachKeepsTheDoorAndReattachRedraws) {
    open_console();
    Screen s;
    s.write("screen", 6);
    int c = connect_client();
    console_->show(s);
    read_client(c);
    close_client(c);
    for (int i = 0; i < 10 && console_->attached(); ++i) pump();
    EXPECT_FALSE(console_->attached());
    console_->bell();      // nobody to ring: nothing happens
    console_->show(s);

    int again = connect_client();
    EXPECT_TRUE(console_->attached());
    console_->show(s);
    std::string redraw = read_client(again);
    EXPECT_NE(redraw.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(redraw.find("screen"), std::string::npos);
}

TEST_F(SocketConsoleTest, NeverBlocksOnAClientThatDoesNotRead) {
    open_console();
    int c = connect_client();
    std::mt19937 rng(3);
    Screen s;
    for (int frame = 0; frame < 300; ++frame) {
        for (int r = 1; r <= 23; ++r)
            for (int col = 1; col <= 80; ++col)
                s.set(r, col, Cell{static_cast<uint8_t>('a' + rng() % 26), static_cast<uint8_t>(rng())});
        console_->show(s);
        console_->bell();
    }
    s.set_cursor(24, 1);
    s.write("caught up", 9);
    console_->show(s);
    std::string all;
    for (int i = 0; i < 300 && all.find("caught up") == std::string::npos; ++i) {
        all += read_client(c, 20);
        pump(0);
        console_->show(s);
    }
    EXPECT_NE(all.find("caught up"), std::string::npos);
    EXPECT_TRUE(console_->attached());
}

TEST_F(SocketConsoleTest, RestoreRemovesTheSocket) {
    open_console();
    connect_client();
    console_->restore();
    EXPECT_FALSE(console_->attached());
    struct stat st;
    EXPECT_NE(lstat(path_.c_str(), &st), 0);
    console_->restore();  // twice is fine
}

TEST_F(SocketConsoleTest, ARelativePathIsRemovedAfterAChangeOfDirectory) {
    char old_cwd[4096];
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    std::string error;
    auto c = SocketConsole::open("console", error, ColourMode::Ansi16);
    ASSERT_TRUE(c) << error;
    ASSERT_EQ(chdir("/"), 0);
    c->restore();
    struct stat st;
    EXPECT_NE(lstat(path_.c_str(), &st), 0);
    ASSERT_EQ(chdir(old_cwd), 0);
}

TEST_F(SocketConsoleTest, EmergencyCleanupRemovesTheSocket) {
    open_console();
    socket_console_emergency_cleanup();
    struct stat st;
    EXPECT_NE(lstat(path_.c_str(), &st), 0);
}

TEST_F(SocketConsoleTest, StaleSocketIsReplacedButALiveOneIsNot) {
    {
        // A socket file nobody listens on, as a crashed run leaves it.
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path_.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        close(fd);
    }
    open_console();
    std::string error;
    EXPECT_FALSE(SocketConsole::open(path_, error));
    EXPECT_NE(error.find("in use"), std::string::npos);
    struct stat st;
    EXPECT_EQ(lstat(path_.c_str(), &st), 0);  // the live one is still there
}

TEST_F(SocketConsoleTest, OtherFilesAndBadPathsAreRefused) {
    int fd = ::open(path_.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "keep", 4), 4);
    close(fd);
    std::string error;
    EXPECT_FALSE(SocketConsole::open(path_, error));
    EXPECT_NE(error.find("not a socket"), std::string::npos);
    struct stat st;
    ASSERT_EQ(lstat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4);  // untouched

    EXPECT_FALSE(SocketConsole::open("", error));
    EXPECT_FALSE(SocketConsole::open(dir_ + "/" + std::string(200, 'x'), error));
    EXPECT_FALSE(SocketConsole::open("/nonexistent-dir/console", error));
}

}  // namespace
