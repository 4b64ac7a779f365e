#include "pc/console_pair.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "term/screen.h"
#include "pc/console_wire.h"
#include "pc/socket_console.h"
#include "pc/tty_console.h"

namespace {

// The door's terminal (a pty: the test is the sysop's terminal on its
// master side) and its node socket (the test attaches as `quortela attach`
// does), paired as the door pairs them.
class ConsolePairTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(tcgetattr(slave_, &cooked_), 0);
        char tmpl[] = "/tmp/quortela-pair-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/node1.sock";
        std::string error;
        auto tty = TtyConsole::open_fd(slave_, true, ColourMode::Ansi16, error);
        ASSERT_TRUE(tty) << error;
        auto sock = SocketConsole::open(path_, error, ColourMode::Ansi16);
        ASSERT_TRUE(sock) << error;
        tty_ = tty.get();
        sock_ = sock.get();
        pair_ = ConsolePair::make(std::move(tty), std::move(sock), error);
        ASSERT_TRUE(pair_) << error;
    }
    void TearDown() override {
        if (client_ >= 0) close(client_);
        pair_.reset();
        if (master_ >= 0) close(master_);
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }

    // What the door's kernel does: wait on the one descriptor, act.
    bool pump(int wait_ms = 20) {
        struct pollfd p = {pair_->poll_fd(), pair_->poll_events(), 0};
        int rc = ::poll(&p, 1, wait_ms);
        if (rc > 0) pair_->on_ready(p.revents);
        return rc > 0;
    }

    void attach() {
        client_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path_.c_str());
        ASSERT_EQ(connect(client_, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        std::string hello = wire::message({"attach", "80", "25", "16"});
        ASSERT_EQ(write(client_, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
        for (int i = 0; i < 50 && !sock_->attached(); ++i) pump();
        ASSERT_TRUE(sock_->attached());
    }

    static std::string drain(int fd, int wait_ms = 100) {
        std::string out;
        char buf[65536];
        struct pollfd p = {fd, POLLIN, 0};
        while (::poll(&p, 1, wait_ms) > 0 && (p.revents & POLLIN)) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
            wait_ms = 10;
        }
        return out;
    }

    // Keys read through the pair until `n` came or a second passed.
    std::string keys(size_t n) {
        std::string out;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (out.size() < n && std::chrono::steady_clock::now() < until) {
            pump(10);
            while (out.size() < n && pair_->key_ready()) out += static_cast<char>(pair_->read_key() & 0xFF);
        }
        return out;
    }

    void write_to(int fd, const std::string &bytes) {
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    bool raw_now() {
        termios t;
        EXPECT_EQ(tcgetattr(slave_, &t), 0);
        return !(t.c_lflag & ICANON);
    }

    int master_ = -1, slave_ = -1, client_ = -1;
    termios cooked_{};
    std::string dir_, path_;
    TtyConsole *tty_ = nullptr;
    SocketConsole *sock_ = nullptr;
    std::unique_ptr<ConsolePair> pair_;
};

TEST_F(ConsolePairTest, BothShowTheOneScreen) {
    attach();
    drain(master_);
    drain(client_);
    Screen s;
    s.set_cursor(5, 10);
    s.write("one screen", 10);
    pair_->show(s);
    pump();
    EXPECT_NE(drain(master_).find("one screen"), std::string::npos);
    EXPECT_NE(drain(client_).find("one screen"), std::string::npos);
    pair_->bell();
    pump();
    EXPECT_NE(drain(master_).find('\a'), std::string::npos);
    EXPECT_NE(drain(client_).find('\a'), std::string::npos);
}

// Keys from either are the sysop's, and one typing fast does not keep the
// other's keys waiting behind all of his.
TEST_F(ConsolePairTest, KeysFromEitherComeInTurn) {
    attach();
    write_to(master_, "tttt");
    write_to(client_, "ss");
    // Both sides' bytes are in before the first key is taken.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until) {
        pump(10);
        if (pair_->first().key_ready() && pair_->second().key_ready()) break;
    }
    std::string got = keys(6);
    ASSERT_EQ(got.size(), 6u) << got;
    EXPECT_EQ(std::count(got.begin(), got.end(), 't'), 4);
    EXPECT_LE(got.rfind('s'), 3u) << got << ": the socket's keys waited behind the terminal's";
}

// Alt-J runs the shell on the console whose key asked for it; the other
// goes on as it was.
TEST_F(ConsolePairTest, TheShellRunsWhereTheKeyCameFrom) {
    attach();
    write_to(client_, "s");
    ASSERT_EQ(keys(1), "s");
    ASSERT_TRUE(pair_->shell_possible());
    pair_->suspend();
    int shell_tty = pair_->tty_fd();
    EXPECT_GE(shell_tty, 0);
    EXPECT_NE(shell_tty, slave_) << "the shell of the attached sysop landed on the door's terminal";
    EXPECT_TRUE(isatty(shell_tty));
    EXPECT_TRUE(raw_now()) << "the door's terminal was given up";
    pair_->resume();

    write_to(master_, "t");
    ASSERT_EQ(keys(1), "t");
    pair_->suspend();
    EXPECT_EQ(pair_->tty_fd(), slave_);
    EXPECT_FALSE(raw_now()) << "the shell's terminal is still raw";
    pair_->resume();
    EXPECT_TRUE(raw_now());
    // Outside a shell the machine's terminal is the one named (its speaker).
    EXPECT_EQ(pair_->tty_fd(), slave_);
}

// Nobody attached to the socket: a key from there cannot have a shell; one
// from the terminal can.
TEST_F(ConsolePairTest, AShellNeedsAnAttachedSysopOnlyForTheSocket) {
    EXPECT_TRUE(pair_->shell_possible());
    attach();
    write_to(client_, "s");
    ASSERT_EQ(keys(1), "s");
    close(client_);
    client_ = -1;
    for (int i = 0; i < 20 && sock_->attached(); ++i) pump();
    ASSERT_FALSE(sock_->attached());
    EXPECT_FALSE(pair_->shell_possible());
}

// The one descriptor is quiet while nothing is due, wakes the door when a
// terminal that stopped reading takes output again, and is quiet again once
// the terminal has it all: no busy wait either way.
TEST_F(ConsolePairTest, ABackedUpTerminalWakesTheDoorOnlyWhenItDrains) {
    EXPECT_FALSE(pump(0)) << "idle, yet the descriptor is ready";
    Screen s;
    for (int frame = 0; frame < 400 && !(tty_->poll_events() & POLLOUT); ++frame) {
        for (int r = 1; r <= 23; ++r) {
            s.set_cursor(r, 1);
            std::string row(80, static_cast<char>('A' + (frame + r) % 26));
            s.write(row.c_str(), static_cast<int>(row.size()));
        }
        pair_->show(s);
    }
    ASSERT_TRUE(tty_->poll_events() & POLLOUT) << "the terminal never fell behind";
    EXPECT_FALSE(pump(0)) << "ready while the terminal takes nothing";

    bool woke = false;
    for (int i = 0; i < 100 && (tty_->poll_events() & POLLOUT); ++i) {
        drain(master_, 10);
        woke = pump(50) || woke;
    }
    EXPECT_TRUE(woke);
    EXPECT_FALSE(tty_->poll_events() & POLLOUT) << "the frame never went out";
    drain(master_, 20);
    EXPECT_FALSE(pump(0)) << "ready after everything went out";
}

// The terminal hangs up: the pair goes on with the socket alone and does
// not spin on the dead terminal.
TEST_F(ConsolePairTest, AHungUpTerminalLeavesTheSocket) {
    attach();
    close(master_);
    master_ = -1;
    for (int i = 0; i < 10; ++i) pump(10);
    EXPECT_TRUE(tty_->gone());
    EXPECT_FALSE(pump(0)) << "the hung-up terminal keeps the descriptor ready";
    write_to(client_, "k");
    EXPECT_EQ(keys(1), "k");
}

// A newer door of the node takes the socket over: the pair says so, and
// the door ends as an orphan does.
TEST_F(ConsolePairTest, ANewerDoorOfTheNodeReplacesThePair) {
    std::atomic<bool> stop{false};
    std::thread kernel([&] {
        while (!stop) pump(10);
    });
    std::string error;
    auto newer = SocketConsole::open(path_, error, ColourMode::Ansi16);
    stop = true;
    kernel.join();
    ASSERT_TRUE(newer) << error;
    EXPECT_TRUE(pair_->replaced());
    pair_->restore();
    EXPECT_FALSE(raw_now()) << "restore left the terminal raw";
}

}  // namespace
