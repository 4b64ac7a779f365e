// The sysop's side on a real terminal emulator: what the console renderer
// sends, and what the real program draws on a pseudo-terminal in local mode,
// fed into libvterm; the screen it shows must be the PC screen, glyph for
// glyph and colour for colour, with the status line on rows 24 and 25.
#include <gtest/gtest.h>

#if defined(QUORTELA_HAVE_VTERM)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "term/screen.h"
#include "term/console_view.h"
#include "term/render.h"
#include "tests/support/vterm_screen.h"

namespace {

// How a PC cell must look on the terminal: the character of a NUL cell is a
// blank, everything else its own CP437 glyph.
uint8_t shown_char(uint8_t ch) { return ch == 0 ? ' ' : ch; }

// Every cell of rows 1..25 equal, first difference reported.
::testing::AssertionResult same_screen(const VtermScreen &term, const Screen &pc) {
    for (int r = 1; r <= Screen::kRows; ++r)
        for (int c = 1; c <= Screen::kCols; ++c) {
            const Cell &cell = pc.at(r, c);
            if (term.cp437(r, c) != shown_char(cell.ch) || term.attr(r, c) != cell.attr)
                return ::testing::AssertionFailure()
                       << "cell " << r << "," << c << ": terminal shows byte "
                       << int(term.cp437(r, c)) << " attr " << term.attr(r, c)
                       << ", screen holds byte " << int(cell.ch) << " attr " << int(cell.attr)
                       << "\n" << term.dump();
        }
    if (term.cursor_row() != pc.row() || term.cursor_col() != pc.col())
        return ::testing::AssertionFailure() << "cursor " << term.cursor_row() << ","
                                             << term.cursor_col() << " instead of " << pc.row()
                                             << "," << pc.col();
    return ::testing::AssertionSuccess();
}

// Every byte value in every attribute, column 80 included.
Screen every_glyph_and_colour() {
    Screen s;
    int n = 0;
    for (int r = 1; r <= Screen::kRows; ++r)
        for (int c = 1; c <= Screen::kCols; ++c, ++n)
            s.set(r, c, Cell{static_cast<uint8_t>(n % 256), static_cast<uint8_t>((n * 37 + n / 256) % 256)});
    s.set_cursor(17, 80);
    return s;
}

const ColourMode kModes[] = {ColourMode::TrueColor, ColourMode::Ansi16};

TEST(VtermConsole, FullDrawShowsEveryCp437GlyphInEveryColour) {
    Screen pc = every_glyph_and_colour();
    for (ColourMode mode : kModes) {
        SCOPED_TRACE(mode == ColourMode::TrueColor ? "24-bit" : "16 colours");
        VtermScreen term;
        term.feed("garbage the terminal showed before\r\n\x1b[1;31mcoloured\x1b[5m");
        term.feed(kTerminalEnter);
        term.feed(render_full(pc, mode));
        EXPECT_TRUE(same_screen(term, pc));
        EXPECT_TRUE(term.cursor_visible());
    }
    // A few glyphs by name, so the test does not only agree with itself.
    VtermScreen term;
    Screen s;
    const uint8_t bytes[] = {0x01, 0x03, 0x7F, 0x82, 0xB0, 0xC4, 0xC9, 0xDB, 0xE1, 0xFB, 0xFE};
    for (int i = 0; i < static_cast<int>(sizeof bytes); ++i) s.set(1, 1 + i, Cell{bytes[i], 0x07});
    term.feed(render_full(s, ColourMode::TrueColor));
    EXPECT_EQ(term.row_utf8(1), "☺♥⌂é░─╔█ß√■");
}

TEST(VtermConsole, FrameAfterFrameOnlyTheChangesAreDrawn) {
    for (ColourMode mode : kModes) {
        SCOPED_TRACE(mode == ColourMode::TrueColor ? "24-bit" : "16 colours");
        VtermScreen term;
        Renderer renderer(mode);
        Screen pc;
        term.feed(kTerminalEnter);
        term.feed(renderer.update(pc));
        ASSERT_TRUE(same_screen(term, pc));

        // Frame after frame of the kind the kit makes: text, colour changes,
        // a scrolled window, a framed box, the status line, a cleared area.
        uint32_t seed = 12345;
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
        Screen before = pc;
        for (int frame = 0; frame < 40; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            switch (frame % 5) {
            case 0:
                pc.set_attr(static_cast<uint8_t>(next() & 0xFF));
                pc.set_cursor(1 + next() % 23, 1 + next() % 80);
                for (int i = 0, n = next() % 120; i < n; ++i) pc.put(static_cast<uint8_t>(32 + next() % 224));
                break;
            case 1:
                pc.scroll_up(1, 1, 79, 11, 1 + next() % 11, static_cast<uint8_t>(next() & 0x7F));
                break;
            case 2:
                for (int c = 17; c <= 63; ++c) pc.set(9, c, Cell{0xC4, 0x1F});
                pc.set(10, 17, Cell{0xB3, 0x1F});
                pc.set(10, 63, Cell{0xB3, 0x1F});
                break;
            case 3:
                for (int c = 1; c <= 80; ++c) {
                    pc.set(24, c, Cell{static_cast<uint8_t>('A' + c % 26), 0x70});
                    pc.set(25, c, Cell{static_cast<uint8_t>(next() % 256), 0x1F});
                }
                break;
            case 4:
                pc.set_cursor(1 + next() % 23, 1 + next() % 80);
                pc.clear_to_eol(static_cast<uint8_t>(next() & 0xFF));
                break;
            }
            // A diff draws the changed cells and at most a few unchanged
            // ones between them: on a terminal full of 'Z', an unchanged cell
            // shows 'Z' or its own character, a row without changes is not
            // touched at all.
            VtermScreen probe;
            probe.feed("\x1b[?7l");
            for (int r = 1; r <= Screen::kRows; ++r)
                probe.feed("\x1b[" + std::to_string(r) + "H" + std::string(80, 'Z'));
            probe.feed(render_diff(before, pc, mode));
            for (int r = 1; r <= Screen::kRows; ++r) {
                bool row_changed = false;
                for (int c = 1; c <= Screen::kCols; ++c) row_changed |= before.at(r, c) != pc.at(r, c);
                for (int c = 1; c <= Screen::kCols; ++c) {
                    uint8_t own = shown_char(pc.at(r, c).ch), got = probe.cp437(r, c);
                    if (before.at(r, c) != pc.at(r, c))
                        ASSERT_EQ(got, own) << r << "," << c;
                    else if (!row_changed)
                        ASSERT_EQ(got, 'Z') << r << "," << c;
                    else
                        ASSERT_TRUE(got == 'Z' || got == own) << r << "," << c;
                }
            }

            term.feed(renderer.update(pc));
            ASSERT_TRUE(same_screen(term, pc));
            before = pc;
        }
        // Nothing changed: nothing to send, and the terminal still agrees.
        EXPECT_EQ(renderer.update(pc), "");
        // The terminal lost its contents: invalidate() draws it all again.
        term.feed("\x1b[0m\x1b[2J");
        renderer.invalidate();
        term.feed(renderer.update(pc));
        EXPECT_TRUE(same_screen(term, pc));
    }
}

// A terminal of 24 rows, frame after frame: rows 1 to 23 of the screen as
// they are, the one-row status on row 24, and nothing ever drawn below it
// (a terminal would put it on row 24 over the status).
TEST(VtermConsole, TwentyFourRowsShowRows1To23AndTheOneRowStatus) {
    VtermScreen term(VtermScreen::Input::Utf8, 24, 80);
    ConsoleView view(ColourMode::TrueColor, true);
    view.set_size(80, 24);
    Screen pc, status;
    for (int c = 1; c <= 80; ++c) {
        pc.set(24, c, Cell{'T', 0x70});
        pc.set(25, c, Cell{'B', 0x70});
    }
    auto agrees = [&]() -> ::testing::AssertionResult {
        for (int r = 1; r <= 24; ++r)
            for (int c = 1; c <= 80; ++c) {
                const Cell &want = r <= 23 ? pc.at(r, c) : status.at(24, c);
                if (term.cp437(r, c) != shown_char(want.ch) || term.attr(r, c) != want.attr)
                    return ::testing::AssertionFailure() << "cell " << r << "," << c << "\n" << term.dump();
            }
        return ::testing::AssertionSuccess();
    };
    std::string out;
    term.feed(kTerminalEnter);
    view.frame(pc, &status, "", out);
    term.feed(out);
    ASSERT_TRUE(agrees());
    uint32_t seed = 777;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int frame = 0; frame < 60; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        switch (frame % 4) {
        case 0:
            pc.set_attr(static_cast<uint8_t>(next() & 0xFF));
            pc.set_cursor(1 + next() % 23, 1 + next() % 80);
            for (int i = 0, n = next() % 200; i < n; ++i) pc.put(static_cast<uint8_t>(32 + next() % 224));
            break;
        case 1:
            pc.scroll_up(1, 13, 80, 23, 1 + next() % 11, static_cast<uint8_t>(next() & 0x7F));
            break;
        case 2:  // the two status rows of the screen change: nothing to draw
            for (int c = 1; c <= 80; ++c) pc.set(24 + next() % 2, c, Cell{static_cast<uint8_t>('a' + next() % 26), 0x1F});
            break;
        case 3:
            for (int c = 1 + next() % 40, n = next() % 40; n > 0; --n, ++c)
                status.set(24, c, Cell{static_cast<uint8_t>('A' + next() % 26), static_cast<uint8_t>(next() & 0x7F)});
            break;
        }
        out.clear();
        view.frame(pc, &status, "", out);
        EXPECT_EQ(out.find("\x1b[25;"), std::string::npos);
        term.feed(out);
        ASSERT_TRUE(agrees());
        // A cursor that output took below row 23 stays on the terminal's last.
        EXPECT_EQ(term.cursor_row(), std::min(pc.row(), 24));
        EXPECT_EQ(term.cursor_col(), pc.col());
    }
}

// The real program in local mode on an 80x25 pseudo-terminal whose other
// end is libvterm.
class VtermLocalPty : public ::testing::Test {
protected:
    using SteadyClock = std::chrono::steady_clock;
    static constexpr auto kPatience = std::chrono::seconds(30);

    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    void start(const char *arg, int rows = 25, int cols = 80) {
        term_.resize(rows, cols);
        struct winsize ws = {};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        int slave = -1;
        ASSERT_EQ(openpty(&master_, &slave, nullptr, nullptr, &ws), 0);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            close(master_);
            if (login_tty(slave) != 0) _exit(126);
            setenv("TERM", "xterm-256color", 1);
            setenv("COLORTERM", "truecolor", 1);
            unsetenv("TASK");
            setenv("QUORTELA_TMPDIR", dir_.c_str(), 1);
            // A directory of its own: no drop file, no configuration file.
            if (chdir(dir_.c_str()) != 0) _exit(125);
            execl(QUORTELA_BINARY, QUORTELA_BINARY, arg, static_cast<char *>(nullptr));
            _exit(127);
        }
        close(slave);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }

    void SetUp() override {
        char tmpl[] = "/tmp/quortela_vterm_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }

    // Feeds the terminal until `ok` holds for what it shows.
    bool wait_screen(const std::function<bool(const VtermScreen &)> &ok) {
        auto deadline = SteadyClock::now() + kPatience;
        while (!ok(term_)) {
            if (SteadyClock::now() > deadline || !read_some(100)) return false;
        }
        return true;
    }

    bool read_some(int ms) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return true;
        char buf[4096];
        ssize_t got = read(master_, buf, sizeof buf);
        if (got > 0) {
            term_.feed(std::string_view(buf, static_cast<size_t>(got)));
            return true;
        }
        return got < 0 && (errno == EAGAIN || errno == EINTR);
    }

    void type(const std::string &keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    int wait_exit() {
        auto deadline = SteadyClock::now() + kPatience;
        while (SteadyClock::now() < deadline) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
            }
            read_some(50);
        }
        return -1;
    }

    std::string dir_;
    int master_ = -1;
    pid_t pid_ = -1;
    VtermScreen term_;
};

TEST_F(VtermLocalPty, SplitScreenStatusLineAndCp437TypingOnTheSysopsTerminal) {
    start("-L");
    ASSERT_TRUE(wait_screen([](const VtermScreen &t) {
        return t.contains("Starting in local mode input your name:");
    })) << term_.dump();
    type("tESTER\n");
    ASSERT_TRUE(wait_screen([](const VtermScreen &t) {
        return t.row_cp437(12).find("'/' = Command") != std::string::npos &&
               t.row_cp437(24).find("Tester") != std::string::npos;
    })) << term_.dump();

    // The divider bar in its colours.
    std::string bar = term_.row_cp437(12);
    EXPECT_EQ(bar.rfind("  Top : Tester  Bottom : ", 0), 0u) << bar;
    EXPECT_EQ(term_.attr(12, 1), 0x70);
    EXPECT_EQ(term_.attr(12, 3), 0x70);   // "Top : "
    EXPECT_EQ(term_.attr(12, 9), 0x71);   // the caller's name
    size_t command = bar.find("'/' = Command");
    EXPECT_EQ(term_.attr(12, static_cast<int>(command) + 1), 0x74);
    EXPECT_EQ(term_.attr(12, 80), 0x70);  // the whole row in the bar colour

    // The status line: both rows full width in the status colour.
    std::string top = term_.row_cp437(24), bottom = term_.row_cp437(25);
    // Local mode without a SystemName: no location, so the name alone.
    EXPECT_EQ(top.rfind(" Tester  ", 0), 0u) << top;
    EXPECT_EQ(top.find(" of"), std::string::npos) << top;
    EXPECT_NE(top.find("Node "), std::string::npos) << top;
    EXPECT_NE(bottom.find("Time left: "), std::string::npos) << bottom;
    EXPECT_NE(bottom.find("Line: Local"), std::string::npos) << bottom;
    for (int c : {1, 40, 80}) {
        EXPECT_EQ(term_.attr(24, c), 0x70) << c;
        EXPECT_EQ(term_.attr(25, c), 0x70) << c;
    }

    // The sysop types UTF-8; the chat holds CP437 and the terminal shows the
    // same characters again, in the sysop's colour, with the cursor behind.
    type("caf\xc3\xa9 \xe2\x96\x91\xc3\x9f");
    ASSERT_TRUE(wait_screen([](const VtermScreen &t) { return t.row_utf8(13) == "café ░ß"; }))
        << term_.dump();
    EXPECT_EQ(term_.cp437(13, 4), 0x82);
    EXPECT_EQ(term_.cp437(13, 6), 0xB0);
    EXPECT_EQ(term_.attr(13, 1), 0x0C);
    EXPECT_EQ(term_.attr(13, 6), 0x0C);
    ASSERT_TRUE(wait_screen([](const VtermScreen &t) {
        return t.cursor_row() == 13 && t.cursor_col() == 8;
    })) << term_.cursor_row() << "," << term_.cursor_col();

    // F9: the door's own help rows, 80 columns on row 24 without a wrap.
    type("\x1b[20~");
    ASSERT_TRUE(wait_screen([](const VtermScreen &t) {
        return t.row_cp437(25).rfind("QuOrTeLa v1.2  -  split-screen", 0) == 0;
    })) << term_.dump();
    EXPECT_EQ(term_.row_cp437(24), "  Alt: [H]angup [L]ockout [J]DOS [K]eyboard-Off [D]rop to BBS");
    EXPECT_EQ(term_.row_utf8(13), "café ░ß");  // nothing else moved

    type("\x1b");
    EXPECT_EQ(wait_exit(), 10);
}

// The terminal console at 80x24: the chat on rows 1 to 23 and the status in
// one row; the F-key pages in that row too.
TEST_F(VtermLocalPty, OnATerminalOf24RowsTheStatusIsOneRow) {
    start("-L", 24, 80);
    ASSERT_TRUE(wait_screen([](const VtermScreen &t) {
        return t.contains("Starting in local mode input your name:");
    })) << term_.dump();
    type("tESTER\n");
    ASSERT_TRUE(wait_screen([](const VtermScreen &t) {
        return t.row_cp437(12).find("'/' = Command") != std::string::npos &&
               t.row_cp437(24).find("Time left:") != std::string::npos;
    })) << term_.dump();
    std::string status = term_.row_cp437(24);
    EXPECT_EQ(status.rfind(" Tester   Time left: ", 0), 0u) << status;
    EXPECT_NE(status.find("Node "), std::string::npos) << status;
    EXPECT_NE(status.find("Local"), std::string::npos) << status;
    EXPECT_EQ(term_.attr(24, 80), 0x70);
    type("typed");
    ASSERT_TRUE(wait_screen([](const VtermScreen &t) { return t.row_utf8(13) == "typed"; })) << term_.dump();
    // F9: the door's help keys in the one row.
    type("\x1b[20~");
    ASSERT_TRUE(wait_screen([](const VtermScreen &t) {
        return t.row_cp437(24) == "  Alt: [H]angup [L]ockout [J]DOS [K]eyboard-Off [D]rop to BBS";
    })) << term_.dump();
    type("\x1b");
    EXPECT_EQ(wait_exit(), 10);
}

}  // namespace

#else
TEST(VtermConsole, NeedsLibvterm) { GTEST_SKIP() << "built without libvterm"; }
#endif
