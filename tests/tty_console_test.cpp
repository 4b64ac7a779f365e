#include "pc/tty_console.h"

#include <gtest/gtest.h>

#include <csignal>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <random>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "term/keys.h"
#include "term/render.h"
#include "term/screen.h"
#include "tests/doubles/fake_clock.h"
#include "tests/doubles/fake_waiter.h"
#include "pc/console_open.h"
#include "pc/null_console.h"
#include "pc/socket_console.h"

namespace {

// A pseudo-terminal: the console gets the slave side, the test plays the
// sysop's terminal on the master side.
class TtyConsoleTest : public ::testing::Test {
protected:
    // The mode is saved before a console touches the terminal, so original_ is the state that each
    // restoring path has to bring back.
    void SetUp() override {
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(tcgetattr(slave_, &original_), 0);
    }
    // The console goes first: its closing sequences need a master end that is still open.
    // HangUpStopsTheConsole closes the master itself and leaves -1 here.
    void TearDown() override {
        console_.reset();
        if (master_ >= 0) close(master_);
    }

    void open_console(ColourMode mode = ColourMode::TrueColor, Waiter *waiter = nullptr) {
        std::string error;
        console_ = TtyConsole::open_fd(slave_, true, mode, error, &clock_, waiter);
        ASSERT_TRUE(console_) << error;
    }

    // Frames of random cells, far more than the pseudo-terminal buffers,
    // while nobody reads: the terminal is behind afterwards.
    void flood(unsigned seed, int frames) {
        std::mt19937 rng(seed);
        Screen s;
        for (int frame = 0; frame < frames; ++frame) {
            for (int r = 1; r <= 23; ++r)
                for (int c = 1; c <= 80; ++c)
                    s.set(r, c, Cell{static_cast<uint8_t>('A' + rng() % 26), static_cast<uint8_t>(rng())});
            console_->show(s);
        }
        struct pollfd full = {slave_, POLLOUT, 0};
        ASSERT_EQ(::poll(&full, 1, 0), 0) << "the terminal is not behind";
    }

    // Everything the terminal has received so far.
    std::string received(int wait_ms = 50) {
        std::string out;
        char buf[65536];
        struct pollfd p = {master_, POLLIN, 0};
        // Silence ends the loop. The first wait may be long because output can be slow to start;
        // after a chunk, 10 ms without more counts as the end. A hang-up without data ends it too.
        while (::poll(&p, 1, wait_ms) > 0 && (p.revents & POLLIN)) {
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
            wait_ms = 10;
        }
        return out;
    }

    // Needs a console that is already open: in canonical mode the slave would not become readable
    // until a line end arrived, and the poll below would run into its 5 seconds.
    void type(const std::string &bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // Wait until the bytes can be read on the slave side.
        struct pollfd p = {slave_, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
    }

    std::vector<uint16_t> keys() {
        std::vector<uint16_t> out;
        while (console_->key_waiting()) out.push_back(console_->read_key());
        return out;
    }

    // Compares the flag words and the two read-control entries, not line speeds or the other
    // control characters.
    bool same_mode(const termios &a, const termios &b) {
        return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
               a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
    }

    termios mode_now() {
        termios t;
        // EXPECT, because ASSERT returns without a value and cannot be used in a function that
        // returns one.
        EXPECT_EQ(tcgetattr(slave_, &t), 0);
        return t;
    }

    int master_ = -1, slave_ = -1;
    termios original_;
    FakeClock clock_;
    FakeWaiter waiter_{clock_};  // outlives the console, which drains as it goes
    std::unique_ptr<TtyConsole> console_;
};

TEST_F(TtyConsoleTest, RawModeWhileOpenAndTheTerminalBackAfterwards) {
    open_console();
    termios raw = mode_now();
    // Without these flags keys arrive singly, are not echoed, and Ctrl-C is a byte instead of a
    // signal.
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON | ISTRIP));
    EXPECT_EQ(raw.c_oflag, original_.c_oflag);  // output processing left alone
    EXPECT_NE(received().find("\x1b[?1049h"), std::string::npos);  // alternate screen

    console_->restore();
    EXPECT_TRUE(same_mode(mode_now(), original_));
    std::string back = received();
    EXPECT_NE(back.find("\x1b[?1049l"), std::string::npos);
    EXPECT_NE(back.find("\x1b[?7h"), std::string::npos);
    EXPECT_NE(back.find("\x1b[?25h"), std::string::npos);
    console_->restore();  // a second time changes nothing
    EXPECT_TRUE(same_mode(mode_now(), original_));
    EXPECT_EQ(received(10), "");
    EXPECT_EQ(console_->poll_fd(), -1);
}

// Calls the function directly, without raising a signal. It takes no argument, so it has to find
// the open terminal by itself.
TEST_F(TtyConsoleTest, EmergencyRestoreFromASignalHandlerPath) {
    open_console();
    received();
    tty_console_emergency_restore();
    EXPECT_TRUE(same_mode(mode_now(), original_));
    EXPECT_NE(received().find("\x1b[?1049l"), std::string::npos);
    // O_NONBLOCK belongs to the open file description, not the descriptor, so if left set it would
    // affect other processes sharing the terminal.
    EXPECT_EQ(fcntl(slave_, F_GETFL) & O_NONBLOCK, 0);
    tty_console_emergency_restore();  // nothing left to do
    EXPECT_EQ(received(10), "");
}

TEST_F(TtyConsoleTest, DestructorRestoresToo) {
    open_console();
    // A second descriptor keeps the terminal reachable for the mode check whatever the destructor
    // does with slave_.
    int dup_fd = dup(slave_);
    console_.reset();
    termios t;
    ASSERT_EQ(tcgetattr(dup_fd, &t), 0);
    EXPECT_TRUE(same_mode(t, original_));
    close(dup_fd);
}

TEST_F(TtyConsoleTest, ShowDrawsOnlyWhatChanged) {
    open_console();
    received();
    Screen s;
    s.set_cursor(1, 1);
    // Byte 0x01 is a printable character in the PC character set; it must reach the terminal as
    // the UTF-8 smiley, not as a control code.
    s.write("Hi \x01", 4);
    console_->show(s);
    std::string first = received();
    EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(first.find("Hi ☺"), std::string::npos);
    console_->show(s);
    EXPECT_EQ(received(10), "");  // nothing changed: nothing sent

    s.set(10, 20, Cell{0xB0, 0x1F});
    console_->show(s);
    std::string second = received();
    EXPECT_EQ(second.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(second.find("\x1b[10;20H"), std::string::npos);
    EXPECT_NE(second.find("░"), std::string::npos);
    // A bound on size as well as content: one changed cell must cost a cursor move, colours and a
    // character, not a repaint.
    EXPECT_LT(second.size(), 100u);
}

TEST_F(TtyConsoleTest, AResizedTerminalGetsTheWholeScreenAgain) {
    open_console();
    Screen s;
    s.set_cursor(5, 1);
    s.write("kept", 4);
    console_->show(s);
    received();
    console_->show(s);
    EXPECT_EQ(received(10), "");
    // The size itself stays the same, so the signal alone must cause the repaint. raise() returns
    // after a handler has run, so the next show() can already act on it.
    raise(SIGWINCH);
    console_->show(s);
    std::string again = received();
    EXPECT_NE(again.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(again.find("kept"), std::string::npos);
}

TEST_F(TtyConsoleTest, ATerminalSmallerThan80x24GetsANoticeUntilItIsLargeEnough) {
    struct Size {
        unsigned short columns, rows;
        bool fits;
    } sizes[] = {{60, 20, false}, {80, 24, true},  {79, 25, false},
                 {79, 24, false}, {132, 43, true}, {80, 25, true}};
    open_console();
    Screen s;
    s.set_cursor(3, 1);
    s.write("chat text", 9);
    for (const Size &z : sizes) {
        struct winsize ws {};
        ws.ws_col = z.columns;
        ws.ws_row = z.rows;
        ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
        raise(SIGWINCH);
        console_->show(s);
        std::string drawn = received();
        std::string notice = "QuOrTeLa needs an 80x24 console; this one is " + std::to_string(z.columns) +
                             "x" + std::to_string(z.rows);
        if (z.fits) {
            EXPECT_EQ(drawn.find("QuOrTeLa needs"), std::string::npos) << z.columns << "x" << z.rows;
            EXPECT_NE(drawn.find("chat text"), std::string::npos) << z.columns << "x" << z.rows;
        } else {
            EXPECT_NE(drawn.find(notice), std::string::npos) << drawn;
            EXPECT_NE(drawn.find("to at least 80x24."), std::string::npos) << drawn;
            // A terminal of its own: nothing to detach from.
            EXPECT_EQ(drawn.find("Ctrl-]"), std::string::npos) << drawn;
            EXPECT_EQ(drawn.find("chat text"), std::string::npos) << z.columns << "x" << z.rows;
        }
        // Once shown, the same frame sends nothing more at the same size.
        console_->show(s);
        EXPECT_EQ(received(10), "") << z.columns << "x" << z.rows;
    }
}

// While the notice shows no key reaches the door, not even a lone Escape
// left of a sequence typed as the terminal shrank.
TEST_F(TtyConsoleTest, NoKeyReachesTheDoorWhileTheNoticeShows) {
    open_console();
    Screen s;
    auto resize = [&](unsigned short columns, unsigned short rows) {
        struct winsize ws {};
        ws.ws_col = columns;
        ws.ws_row = rows;
        ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
        raise(SIGWINCH);
        console_->show(s);
        received();
    };
    resize(80, 24);
    type("a");
    EXPECT_EQ(keys(), (std::vector<uint16_t>{0x1E61}));
    type("\x1b");
    resize(79, 24);
    type("c\x1b");
    clock_.advance(1000);
    EXPECT_EQ(keys(), std::vector<uint16_t>{});
    resize(132, 43);
    type("b");
    EXPECT_EQ(keys(), (std::vector<uint16_t>{0x3062}));
}

TEST_F(TtyConsoleTest, KeysAreDecoded) {
    open_console();
    type("a\x1b[A\x7f\r\x1bh\x1bOP");
    // Keys are BIOS words, scan code high and character low: 'a' is 0x1E with 0x61. Up, Alt-H and
    // F1 have no character, so their low byte is 0. DEL arrives as Backspace, 0x0E08.
    EXPECT_EQ(keys(), (std::vector<uint16_t>{0x1E61, 0x4800, 0x0E08, 0x1C0D, 0x2300, 0x3B00}));
    type("é");
    // Two UTF-8 bytes become one key: 0x82 is é in code page 437, with a scan code of 0.
    EXPECT_EQ(keys(), (std::vector<uint16_t>{0x0082}));
}

TEST_F(TtyConsoleTest, LoneEscapeAfterTheTimeout) {
    open_console();
    type("\x1b");
    // An ESC may be the start of a sequence, so it is held back until the timeout shows that
    // nothing follows.
    EXPECT_FALSE(console_->key_waiting());
    EXPECT_EQ(console_->timeout_ms(), KeyDecoder::kEscapeTimeoutMs);
    clock_.advance(KeyDecoder::kEscapeTimeoutMs);
    // No events are passed: the elapsed time alone must release the key. Afterwards no timeout is
    // pending, hence -1.
    console_->on_ready(0);
    ASSERT_TRUE(console_->key_waiting());
    EXPECT_EQ(console_->read_key(), 0x011B);
    EXPECT_EQ(console_->timeout_ms(), -1);
}

TEST_F(TtyConsoleTest, SuspendGivesTheTerminalBackAndResumeRedraws) {
    open_console();
    Screen s;
    s.write("text", 4);
    console_->show(s);
    received();

    console_->suspend();
    EXPECT_TRUE(same_mode(mode_now(), original_));
    EXPECT_EQ(fcntl(slave_, F_GETFL) & O_NONBLOCK, 0);  // a shell gets a blocking terminal
    EXPECT_EQ(console_->poll_fd(), -1);
    EXPECT_NE(received().find("\x1b[?1049l"), std::string::npos);
    console_->show(s);  // nothing drawn while suspended
    EXPECT_EQ(received(10), "");

    console_->resume();
    EXPECT_FALSE(mode_now().c_lflag & ICANON);
    // The screen is the same as before the suspension, yet it is sent whole, since other programs
    // may have written to the terminal meanwhile.
    console_->show(s);
    std::string redraw = received();
    EXPECT_NE(redraw.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(redraw.find("text"), std::string::npos);
    EXPECT_EQ(console_->tty_fd(), slave_);
}

TEST_F(TtyConsoleTest, BellReachesTheTerminal) {
    open_console();
    received();
    console_->bell();
    EXPECT_EQ(received(), "\a");
}

// A blocking write would hang this test in the first loop, as nothing reads the master there.
TEST_F(TtyConsoleTest, NeverBlocksOnATerminalThatDoesNotRead) {
    open_console();
    std::mt19937 rng(7);
    Screen s;
    // Far more output than the pseudo-terminal buffers while nobody reads.
    for (int frame = 0; frame < 200; ++frame) {
        // Random cells leave little for the change detection to skip: 23 rows of 80 give 1840
        // cells a frame. The fixed seed repeats the same frames, and row 24 stays free for the
        // marker.
        for (int r = 1; r <= 23; ++r)
            for (int c = 1; c <= 80; ++c)
                s.set(r, c, Cell{static_cast<uint8_t>('A' + rng() % 26), static_cast<uint8_t>(rng())});
        console_->show(s);
    }
    // The last change, made while the terminal is still behind, arrives once
    // it catches up.
    s.set_cursor(24, 1);
    // Lower case, while the filler uses only A to Z, so the marker cannot turn up by chance.
    s.write("the end", 7);
    console_->show(s);
    std::string all;
    // Each round drains the master, reports the terminal writable and shows the same screen again
    // to send what is still missing. The search runs over all output so far, as the marker may be
    // split between reads.
    for (int i = 0; i < 200; ++i) {
        all += received(20);
        console_->on_ready(POLLOUT);
        console_->show(s);
        if (all.find("the end") != std::string::npos) break;
    }
    EXPECT_NE(all.find("the end"), std::string::npos);
    EXPECT_FALSE(console_->gone());
}

// A terminal behind at the end (a flood filled its buffer and it reads
// nothing while the door leaves): the frames it has not read are dropped, so
// the restore still arrives, last, and the mode is the one found. The same
// from the signal handler's path.
TEST_F(TtyConsoleTest, TheRestoreArrivesOnATerminalThatIsBehind) {
    const std::string leave = kTerminalLeave;
    for (bool emergency : {false, true}) {
        SCOPED_TRACE(emergency ? "emergency restore" : "restore");
        if (emergency) {
            console_.reset();
            close(master_);
            ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        }
        open_console();
        flood(11, 100);
        if (emergency)
            tty_console_emergency_restore();
        else
            console_->restore();
        EXPECT_TRUE(same_mode(mode_now(), original_));
        const std::string got = received();
        ASSERT_GE(got.size(), leave.size());
        EXPECT_EQ(got.substr(got.size() - leave.size()), leave);
    }
}

// The wait for a terminal that is behind at the end is the waiter's, in its
// clock's time: on the fake one the last frame's limit passes at once and
// no more (the frames it has not read are dropped, so the restore goes out
// without waiting).
TEST_F(TtyConsoleTest, TheWaitForATerminalBehindIsTheWaitersForItsLimit) {
    open_console(ColourMode::TrueColor, &waiter_);
    flood(11, 100);
    const int64_t before = clock_.now_ms();
    const int waits = waiter_.waits();
    console_->restore();
    EXPECT_EQ(clock_.now_ms() - before, TtyConsole::kLastFrameMs);
    EXPECT_GT(waiter_.waits(), waits);
    EXPECT_TRUE(same_mode(mode_now(), original_));
    const std::string leave = kTerminalLeave;
    const std::string got = received();
    ASSERT_GE(got.size(), leave.size());
    EXPECT_EQ(got.substr(got.size() - leave.size()), leave);
}

TEST_F(TtyConsoleTest, HangUpStopsTheConsole) {
    open_console();
    received();
    close(master_);
    master_ = -1;
    // Looking for a key is what discovers the hang-up here; gone() is asked afterwards.
    EXPECT_FALSE(console_->key_waiting());
    EXPECT_TRUE(console_->gone());
    EXPECT_EQ(console_->poll_fd(), -1);
    Screen s;
    s.write("x", 1);
    console_->show(s);  // no crash, no write attempts
    console_->restore();
}

// Pipes are valid descriptors but no terminals, so the refusal must come from the terminal check.
// The second failure must put its path into the same error string.
TEST(TtyConsoleOpen, RefusesWhatIsNoTerminal) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    std::string error;
    EXPECT_FALSE(TtyConsole::open_fd(p[0], false, ColourMode::Ansi16, error));
    EXPECT_FALSE(error.empty());
    close(p[0]);
    close(p[1]);
    EXPECT_FALSE(TtyConsole::open_path("/nonexistent/tty", ColourMode::Ansi16, error));
    EXPECT_NE(error.find("/nonexistent/tty"), std::string::npos);
}

// A terminal is compared with the line's descriptors: the same name is refused while slave_ is the
// line and accepted once the line is a pipe.
TEST_F(TtyConsoleTest, ConsoleOpenTakesANamedTerminalButNeverTheLine) {
    std::string name = ttyname(slave_);
    std::string error;
    // The caller's line on this terminal: it cannot be the sysop's console too.
    EXPECT_FALSE(console_open(name, slave_, slave_, error));
    EXPECT_NE(error.find("line"), std::string::npos);

    int p[2];
    ASSERT_EQ(pipe(p), 0);  // a line that is no terminal
    error.clear();
    auto c = console_open(name, p[0], p[1], error);
    ASSERT_TRUE(c) << error;
    EXPECT_NE(dynamic_cast<TtyConsole *>(c.get()), nullptr);
    // slave_ refers to the same terminal as the one opened by name, so the mode change and its
    // undoing are visible through it.
    EXPECT_FALSE(mode_now().c_lflag & ICANON);
    c.reset();
    EXPECT_TRUE(same_mode(mode_now(), original_));
    close(p[0]);
    close(p[1]);
}

TEST(ConsoleOpen, ChoicesByName) {
    std::string error;
    auto none = console_open("none", -1, -1, error);
    ASSERT_TRUE(none);
    EXPECT_NE(dynamic_cast<NullConsole *>(none.get()), nullptr);
    EXPECT_TRUE(console_open("NONE", -1, -1, error));

    char tmpl[] = "/tmp/quortela-open-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string path = std::string(tmpl) + "/sock";
    auto sock = console_open("socket:" + path, -1, -1, error);
    ASSERT_TRUE(sock) << error;
    EXPECT_NE(dynamic_cast<SocketConsole *>(sock.get()), nullptr);
    // rmdir removes only an empty directory, so the console that uses the socket path goes first.
    sock.reset();
    rmdir(tmpl);

    error.clear();
    EXPECT_FALSE(console_open("bogus", -1, -1, error));
    EXPECT_NE(error.find("bogus"), std::string::npos);
    EXPECT_FALSE(console_open("socket:", -1, -1, error));
    // /dev/null can be opened, so this reaches the terminal check rather than failing at the open.
    EXPECT_FALSE(console_open("/dev/null", -1, -1, error));  // no terminal
    EXPECT_NE(error.find("not a terminal"), std::string::npos);

    EXPECT_NE(std::string(console_usage()).find("socket:PATH"), std::string::npos);
}

}  // namespace
