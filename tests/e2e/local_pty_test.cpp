// The real program in local mode on a pseudo-terminal of 80x25: the name
// prompt is answered, the split screen comes up, the sysop types and ends
// with Escape; the door exits with errorlevel 10 and leaves the terminal's
// mode as it found it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/caller_screen.h"

namespace {

using Clock = std::chrono::steady_clock;

// Generous: the machine may be busy; nothing here measures speed.
constexpr auto kPatience = std::chrono::seconds(30);

class LocalPty : public ::testing::Test {
protected:
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        std::error_code ec;
        if (!tmpdir_.empty()) std::filesystem::remove_all(tmpdir_, ec);
    }

    void start(const char *arg) {
        // The door's console directory, private to this test.
        char tmpl[] = "/tmp/quortela-lpty-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        tmpdir_ = tmpl;
        struct winsize ws = {};
        ws.ws_row = 25;
        ws.ws_col = 80;
        int slave = -1;
        ASSERT_EQ(openpty(&master_, &slave, nullptr, nullptr, &ws), 0);
        ASSERT_EQ(tcgetattr(slave, &before_), 0);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            close(master_);
            if (login_tty(slave) != 0) _exit(126);
            setenv("TERM", "xterm", 1);
            setenv("QUORTELA_TMPDIR", tmpdir_.c_str(), 1);
            unsetenv("TASK");
            execl(QUORTELA_BINARY, QUORTELA_BINARY, arg, static_cast<char *>(nullptr));
            _exit(127);
        }
        close(slave);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }

    // Reads what the door writes until `text` has appeared after `from`.
    bool wait_for(const std::string &text, size_t from = 0) {
        auto deadline = Clock::now() + kPatience;
        while (output_.find(text, from) == std::string::npos) {
            if (Clock::now() > deadline || !read_some(100)) return false;
        }
        return true;
    }

    // False once the terminal is closed and the program gone.
    bool read_some(int ms) {
        pollfd p{master_, POLLIN, 0};
        int n = poll(&p, 1, ms);
        if (n <= 0) return true;
        char buf[4096];
        ssize_t got = read(master_, buf, sizeof buf);
        if (got > 0) {
            output_.append(buf, static_cast<size_t>(got));
            return true;
        }
        return got < 0 && (errno == EAGAIN || errno == EINTR);
    }

    // Reads until the screen the door drew (decoded as a terminal would)
    // satisfies `ok`.
    bool wait_screen(const std::function<bool(const CallerScreen &)> &ok) {
        auto deadline = Clock::now() + kPatience;
        for (;;) {
            CallerScreen screen(CallerScreen::Mode::Ansi);
            screen.feed(output_);
            if (ok(screen)) return true;
            if (Clock::now() > deadline || !read_some(100)) return false;
        }
    }

    void type(const std::string &keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // The exit status, -1 when the program did not end in time.
    int wait_exit() {
        auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline) {
            int status;
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
            }
            read_some(50);  // keep the terminal drained
        }
        return -1;
    }

    int master_ = -1;
    pid_t pid_ = -1;
    struct termios before_ = {};
    std::string output_;
    std::string tmpdir_;
};

TEST_F(LocalPty, ChatInLocalModeAndBackToTheShell) {
    start("-L");
    ASSERT_TRUE(wait_for("Starting in local mode input your name:")) << output_;
    EXPECT_NE(output_.find("QuOrTeLa v1.2"), std::string::npos);
    type("tESTER\n");
    // The split screen: the bar on row 12 names the caller (capitalised).
    ASSERT_TRUE(wait_screen([](const CallerScreen &s) {
        return s.row_text(12).find("Top : Tester") != std::string::npos &&
               s.row_text(12).find("'/' = Command") != std::string::npos;
    })) << output_;

    // The sysop types into the lower window.
    type("hello");
    ASSERT_TRUE(wait_screen([](const CallerScreen &s) { return s.row_text(13) == "hello"; }))
        << output_;
    type("\x1b");
    EXPECT_EQ(wait_exit(), 10);

    struct termios after = {};
    ASSERT_EQ(tcgetattr(master_, &after), 0);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(after.c_cflag, before_.c_cflag);
    EXPECT_EQ(after.c_cc[VMIN], before_.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before_.c_cc[VTIME]);
}

}  // namespace
