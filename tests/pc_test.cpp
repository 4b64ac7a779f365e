/*
 * Tests the pc_* calls against a real Screen and against fakes for clock, waiter, console and
 * speaker. The calls take no context argument: they reach their devices through the global pc,
 * which the fixture points at its own members before a test and clears afterwards. The fakes share
 * one clock, so key presses, tones and waits can be checked to the millisecond without real delay.
 * A derived fixture replaces the fake console with a real Unix socket to count the bells an
 * attached client receives.
 */
#include "pc/pc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "term/screen.h"
#include "tests/doubles/fake_clock.h"
#include "tests/doubles/fake_waiter.h"
#include "tests/doubles/fake_console.h"
#include "tests/doubles/fake_speaker.h"
#include "pc/null_console.h"
#include "pc/socket_console.h"
#include "pc/speaker_bell.h"

namespace {

class PcTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc = PcServices{&screen_, &console_, &clock_, &waiter_, &speaker_, 0x07};
        // Silences whatever tone state an earlier test left. The speaker is then replaced by a
        // fresh one, so an event recorded here cannot upset the exact event counts below.
        // Assignment keeps the object's address, so pc.speaker stays valid.
        pc_nosound();
        speaker_ = FakeSpeaker(&clock_);
    }
    void TearDown() override {
        // Must run while pc still points at the speaker. Clearing pc afterwards keeps it from
        // holding pointers to members that are destroyed with the fixture.
        pc_nosound();
        pc = PcServices{};
        pc_set_console_stdio(0, 1);
    }

    // Columns count from 1 and both ends are included.
    std::string row_text(int row, int from, int to) {
        std::string s;
        for (int c = from; c <= to; ++c) s += static_cast<char>(screen_.at(row, c).ch);
        return s;
    }

    Screen screen_;
    // Declared before the waiter, console and speaker because members are built in this order and
    // those three take the clock.
    FakeClock clock_;
    FakeWaiter waiter_{clock_};
    FakeConsole console_{&clock_};
    FakeSpeaker speaker_{&clock_};
};

TEST_F(PcTest, DirectOutputLineFeedKeepsTheColumn) {
    screen_.set_attr(0x0C);
    pc_gotoxy(10, 5);
    pc_textcolor(14);
    pc_textbackground(1);
    EXPECT_EQ(pc.attr, 0x1E);
    // From column 10, "ab" leaves the cursor at column 12. The line feed only moves down, so "cd"
    // lands on row 6 at columns 12 and 13, and the carriage return puts the 7 in column 1.
    pc_cprintf("ab\ncd\r%d", 7);
    EXPECT_EQ(row_text(5, 10, 11), "ab");
    EXPECT_EQ(row_text(6, 12, 13), "cd");
    EXPECT_EQ(screen_.at(6, 1).ch, '7');
    EXPECT_EQ(screen_.at(5, 10).attr, 0x1E);
    EXPECT_EQ(screen_.at(6, 1).attr, 0x1E);
    EXPECT_EQ(screen_.attr(), 0x0C);  // the kit's own colour is untouched
    EXPECT_EQ(screen_.row(), 6);
    EXPECT_EQ(screen_.col(), 2);
}

TEST_F(PcTest, ConsoleOutputLineFeedStartsTheNextRow) {
    screen_.set_attr(0x0A);
    pc_gotoxy(5, 3);
    pc_stdout_printf("a\nb%s", "c");
    EXPECT_EQ(screen_.at(3, 5).ch, 'a');
    EXPECT_EQ(row_text(4, 1, 2), "bc");
    EXPECT_EQ(screen_.at(4, 1).attr, 0x0A);
    pc_stdout_printf("\rZ");
    EXPECT_EQ(screen_.at(4, 1).ch, 'Z');
    // The erasure of a prompt: CR, blanks, CR.
    pc_stdout_printf("\r%59s\r", "");
    EXPECT_EQ(row_text(4, 1, 59), std::string(59, ' '));
    EXPECT_EQ(screen_.col(), 1);
}

TEST_F(PcTest, ColoursAndClearToEndOfLine) {
    // The RIPscrip bar's local colours: background 15 is light grey.
    pc_textbackground(15);
    pc_textcolor(0);
    // Only the low three bits of the background count: 15 becomes 7, which gives 0x70 with
    // foreground 0.
    EXPECT_EQ(pc.attr, 0x70);
    pc_textcolor(4);
    EXPECT_EQ(pc.attr, 0x74);
    pc_textcolor(9);
    pc_textbackground(2);
    EXPECT_EQ(pc.attr, 0x29);
    pc_textcolor(0x1F);  // only 0..15 counts
    EXPECT_EQ(pc.attr, 0x2F);

    pc_textbackground(7);
    pc_textcolor(0);
    screen_.set(12, 1, Cell{'x', 0x07});
    screen_.set(12, 80, Cell{'y', 0x07});
    pc_gotoxy(3, 12);
    pc_clreol();
    EXPECT_EQ(screen_.at(12, 1).ch, 'x');
    // Clearing starts at the cursor's own column, uses the current colour and leaves the cursor
    // where it was.
    EXPECT_EQ(screen_.at(12, 3), (Cell{' ', 0x70}));
    EXPECT_EQ(screen_.at(12, 80), (Cell{' ', 0x70}));
    EXPECT_EQ(screen_.col(), 3);
    // The words fill columns 3 to 41, so 39 of the 60 stars fit up to column 80 and the other 21
    // go on to row 13.
    pc_cprintf("long text that goes past column eighty %s", std::string(60, '*').c_str());
    EXPECT_EQ(screen_.at(13, 1).ch, '*');  // wraps like the teletype
}

TEST_F(PcTest, KeyWaitingLeavesTheKeyAndReadKeyWaitsForIt) {
    console_.press_at(1500, 0x2E63);
    EXPECT_FALSE(pc_kbhit());
    pc_cprintf("shown while waiting");
    EXPECT_EQ(pc_bioskey(), 0x2E63);
    EXPECT_EQ(clock_.now_ms(), 1500);  // waited (fake time) until the key came
    EXPECT_EQ(console_.shown().at(1, 1).ch, 's');

    console_.press(0x1E41);
    // Asked twice to show that looking does not consume the key; only pc_bioskey takes it.
    EXPECT_TRUE(pc_kbhit());
    EXPECT_TRUE(pc_kbhit());
    EXPECT_EQ(console_.keys_left(), 1u);
    EXPECT_EQ(pc_bioskey(), 0x1E41);
    EXPECT_FALSE(pc_kbhit());
}

TEST_F(PcTest, ReadKeyOnAHeadlessConsoleDoesNotHang) {
    NullConsole none;
    pc.console = &none;
    EXPECT_FALSE(pc_kbhit());
    // With no keyboard to wait for, 0 is returned at once, both for a NullConsole and for a null
    // pointer.
    EXPECT_EQ(pc_bioskey(), 0);
    pc.console = nullptr;
    EXPECT_FALSE(pc_kbhit());
    EXPECT_EQ(pc_bioskey(), 0);
    pc_refresh();  // nothing to show on: no crash
}

TEST_F(PcTest, TonesAndWaitsOnTheClock) {
    console_.press(0x1E61);
    for (int hz : {300, 200, 100, 200}) {
        pc_sound(hz);
        pc_delay(500);
    }
    pc_nosound();
    // Four tones and one final off: moving from one pitch to the next records no silence in
    // between.
    ASSERT_EQ(speaker_.events().size(), 5u);
    const int64_t at[] = {0, 500, 1000, 1500, 2000};
    const int hz[] = {300, 200, 100, 200, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(speaker_.events()[i].at_ms, at[i]);
        EXPECT_EQ(speaker_.events()[i].hz, hz[i]);
    }
    EXPECT_EQ(console_.keys_left(), 1u);  // a wait takes no key
    EXPECT_EQ(console_.bells(), 0);       // the fake console is no socket
    pc_sound(0);
    EXPECT_EQ(speaker_.sounding(), 0);
}

TEST_F(PcTest, DelayShowsWhatWasDrawnFirst) {
    pc_gotoxy(1, 20);
    pc_cprintf("notice");
    pc_delay(10);
    EXPECT_EQ(console_.shown().at(20, 1).ch, 'n');
    pc_gotoxy(1, 21);
    pc_cprintf("more");
    pc_refresh();
    EXPECT_EQ(console_.shown().at(21, 1).ch, 'm');
}

TEST_F(PcTest, TimeOfDayComesFromTheClock) {
    clock_.set_time_of_day(TimeOfDay{17, 29, 0, 3});
    clock_.advance(60'000);
    TimeOfDay t = pc_time_of_day();
    EXPECT_EQ(t.hour, 17);
    EXPECT_EQ(t.minute, 30);
}

TEST_F(PcTest, GivingUpTheSliceSkipsRightAfterAWaitAndOtherwiseOncePerTick) {
    // Just woken from a wait: the time was given up there already.
    waiter_.wait(nullptr, 0, 500);
    EXPECT_FALSE(pc_giveup_slice());
    // Busy for longer than a tick: yield, but not again within the tick.
    clock_.advance(100);
    EXPECT_TRUE(pc_giveup_slice());
    EXPECT_FALSE(pc_giveup_slice());
    clock_.advance(60);
    EXPECT_TRUE(pc_giveup_slice());
}

TEST_F(PcTest, ConsoleStdioBeforeTheKitStarts) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    pc_set_console_stdio(in[0], out[1]);
    ASSERT_EQ(write(in[1], "ab\n", 3), 3);
    // Closing the write end is what lets the reads after the third byte see end of input instead
    // of blocking.
    close(in[1]);
    EXPECT_EQ(pc_console_getchar(), 'a');
    EXPECT_EQ(pc_console_getchar(), 'b');
    EXPECT_EQ(pc_console_getchar(), '\n');
    EXPECT_EQ(pc_console_getchar(), -1);  // end of input
    EXPECT_EQ(pc_console_getchar(), -1);

    pc_console_write("\n\rQuOrTeLa v1.2");
    pc.screen = nullptr;  // no local screen yet: console output is standard output
    pc_stdout_printf(" %d", 42);
    char buf[64] = {};
    // 15 bytes from the first call and 3 from the second, already in the pipe in that order, so
    // one read gets both.
    ASSERT_EQ(read(out[0], buf, sizeof buf), 18);
    EXPECT_STREQ(buf, "\n\rQuOrTeLa v1.2 42");
    close(in[0]);
    close(out[0]);
    close(out[1]);
}

// A sysop attached through the console socket hears a bell when a tone
// starts, whichever speaker sounds it.
class PcSocketTest : public PcTest {
protected:
    void SetUp() override {
        // The base set-up assigns the whole of pc, so it has to come before pc.console is switched
        // to the socket.
        PcTest::SetUp();
        char tmpl[] = "/tmp/quortela-pc-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::string error;
        sock_ = SocketConsole::open(dir_ + "/console", error);
        ASSERT_TRUE(sock_) << error;
        pc.console = sock_.get();
        client_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, sock_->path().c_str());
        ASSERT_EQ(connect(client_, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        // connect() can succeed before the console has accepted the client. Accepting happens in
        // on_ready, so it is driven here, for at most about a second.
        for (int i = 0; i < 100 && !sock_->attached(); ++i) {
            struct pollfd p = {sock_->poll_fd(), POLLIN, 0};
            ::poll(&p, 1, 10);
            sock_->on_ready(p.revents);
        }
        ASSERT_TRUE(sock_->attached());
    }
    void TearDown() override {
        // Clears pc first, so that it no longer points at the socket console when that is
        // destroyed.
        PcTest::TearDown();
        close(client_);
        sock_.reset();
        rmdir(dir_.c_str());
    }
    int bells_received() {
        int n = 0;
        char buf[65536];
        struct pollfd p = {client_, POLLIN, 0};
        // Stops after 50 ms without data or when the connection closes. Bytes read are consumed,
        // so a second call would count only later bells.
        while (::poll(&p, 1, 50) > 0) {
            ssize_t r = read(client_, buf, sizeof buf);
            if (r <= 0) break;
            for (ssize_t i = 0; i < r; ++i) n += buf[i] == '\a';
        }
        return n;
    }
    std::string dir_;
    std::unique_ptr<SocketConsole> sock_;
    int client_ = -1;
};

TEST_F(PcSocketTest, OneBellPerToneStart) {
    for (int cycle = 0; cycle < 2; ++cycle) {
        for (int hz : {300, 200, 100, 200}) pc_sound(hz);
        pc_nosound();
    }
    // Only a tone that starts from silence rings: the 300 of each cycle does, the three pitch
    // changes do not, and pc_nosound makes the next tone a start again.
    EXPECT_EQ(bells_received(), 2);
    EXPECT_EQ(speaker_.events().size(), 10u);  // the speaker itself sounds every tone
}

TEST_F(PcSocketTest, BellSpeakerOnTheSocketDoesNotRingTwice) {
    BellSpeaker bell(sock_.get());
    pc.speaker = &bell;
    pc_sound(300);
    pc_sound(200);
    pc_nosound();
    // The bell speaker is local to this test, while TearDown still calls pc_nosound, so the
    // fixture's speaker is put back first.
    pc.speaker = &speaker_;
    EXPECT_EQ(bells_received(), 1);
}

}  // namespace
