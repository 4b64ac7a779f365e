// The kernel: keys from both sides, sysop keys, carrier, time, inactivity,
// and the wait that blocks instead of spinning.
#include <algorithm>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "term/screen.h"
#include "kit/line/fd_line.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/caller_screen.h"

namespace {
using KernelTest = KitFixture;

TEST_F(KernelTest, KeysOfEachSideComeInOrderTheSysopsFirst) {
    start();
    line->type("ab");
    console->type("c");
    console->press(0x4B00);  // Left: extended
    // The caller's keys were there first, yet the sysop's go ahead of them:
    // a caller's backlog never holds up the local keyboard.
    struct Want {
        int key;
        int local;
    } const want[] = {{'c', 1}, {0, 1}, {0x4B, 1}, {'a', 0}, {'b', 0}};
    for (const Want &w : want) {
        EXPECT_EQ(od_get_key(TRUE), w.key);
        EXPECT_EQ(od_control.od_last_input, w.local);
    }
    EXPECT_EQ(od_get_key(FALSE), 0);
}

TEST_F(KernelTest, SysopKeyFollowsTheSideQueuedLast) {
    start();
    line->type("x");
    od_kernel();
    EXPECT_EQ(kit.sysop_key, 0);
    console->type("y");
    od_kernel();
    EXPECT_EQ(kit.sysop_key, 1);
    EXPECT_EQ(od_get_key(FALSE), 'y');
    EXPECT_EQ(od_control.od_last_input, 1);
    EXPECT_EQ(od_get_key(FALSE), 'x');
    EXPECT_EQ(od_control.od_last_input, 0);
}

TEST_F(KernelTest, CarrierLossEndsWithErrorlevelOneWithoutHangingUp) {
    start();
    line->drop_carrier();
    EXPECT_EQ(run_until_exit(), 1);
    EXPECT_FALSE(line->hung_up());
    EXPECT_GE(console->restores(), 1);
}

TEST_F(KernelTest, KeysTypedBeforeCarrierLossAreStillTakenFirst) {
    start();
    line->type("hi");
    line->hang_up_when_done();
    EXPECT_EQ(exit_code_of([] {
                  EXPECT_EQ(od_get_key(TRUE), 'h');
                  EXPECT_EQ(od_get_key(TRUE), 'i');
                  od_get_key(TRUE);
              }),
              1);
}

TEST_F(KernelTest, MinutesComeOffAndTimeRunsOutWithWarnings) {
    od_control.user_timelimit = 6;
    od_control.od_inactivity = 0;  // the caller never types
    start();
    od_control.od_inactivity = 0;
    int64_t started = clock->now_ms();
    EXPECT_EQ(run_until_exit(), 3);
    EXPECT_EQ(od_control.user_timelimit, 0);
    // The last notice at the sixth minute; the door ends two seconds after
    // it, the caller's time to read it.
    EXPECT_EQ(line->last_sent_at() - started, 6 * 60000);
    EXPECT_EQ(clock->now_ms() - started, 6 * 60000 + 2000);
    const std::string &sent = line->sent();
    for (const char *w : {"only 5 minutes", "only 3 minutes", "only 2 minutes", "only 1 minute "})
        EXPECT_NE(sent.find(w), std::string::npos) << w;
    EXPECT_EQ(sent.find("only 4 minutes"), std::string::npos);
    EXPECT_NE(sent.find("used up"), std::string::npos);
}

TEST_F(KernelTest, ATimeWarningPutsTheCursorAndColourBack) {
    od_control.user_timelimit = 6;
    od_control.od_inactivity = 0;
    start();
    od_control.od_inactivity = 0;
    od_set_cursor(15, 20);
    od_set_attrib(0x0C);
    line->type_at(clock->now_ms() + 61000, "k");  // after the 5-minute warning
    EXPECT_EQ(od_get_key(TRUE), 'k');
    EXPECT_NE(line->sent().find("only 5 minutes"), std::string::npos);
    EXPECT_EQ(kit.screen.row(), 15);
    EXPECT_EQ(kit.screen.col(), 20);
    EXPECT_EQ(kit.screen.attr(), 0x0C);
}

TEST_F(KernelTest, WithoutTimeWarningsTheTimeIsCountedButNeverEndsTheCall) {
    od_control.od_disable |= DIS_TIMEOUT_WARN;
    od_control.user_timelimit = 2;
    start();
    od_control.od_inactivity = 0;
    clock->advance(5 * 60000);
    od_kernel();
    EXPECT_EQ(od_control.user_timelimit, -3);
    EXPECT_EQ(line->sent().find("minute"), std::string::npos);
}

TEST_F(KernelTest, InactivityWarnsThenEndsWithHangUp) {
    start();
    ASSERT_EQ(od_control.od_inactivity, 200);
    // A key at 100 s starts the count again.
    line->type_at(100000, "k");
    int64_t started = clock->now_ms();
    EXPECT_EQ(exit_code_of([] {
                  EXPECT_EQ(od_get_key(TRUE), 'k');
                  for (;;) od_get_key(TRUE);
              }),
              4);
    EXPECT_EQ(line->last_sent_at() - started, 300000);
    EXPECT_EQ(clock->now_ms() - started, 302000);   // two seconds to read the notice, then the hang-up
    EXPECT_TRUE(line->hung_up());
    EXPECT_NE(line->sent().find("still there"), std::string::npos);
}

// The words that end a call stay where the caller's terminal shows them:
// after them come colours at most, never a cursor move, on either kind of
// terminal that places the cursor.
TEST_F(KernelTest, TheLastNoticeOfACallLeavesTheCursorRightAfterItsText) {
    static const char kTimeUp[] = "Your time for this call is used up. Returning you to the BBS.";
    struct Case {
        const char *what;
        bool avatar;
        bool time_up;  // else no key for too long
        const char *text;
        int errorlevel;
    } cases[] = {
        {"time used up, ANSI", false, true, kTimeUp, 3},
        {"time used up, AVATAR", true, true, kTimeUp, 3},
        {"no key for too long, ANSI", false, false, "No key for too long: ending the call.", 4},
        {"no key for too long, AVATAR", true, false, "No key for too long: ending the call.", 4},
    };
    for (const Case &c : cases) {
        TearDown();
        SetUp();
        od_control.user_ansi = c.avatar ? 0 : 1;
        od_control.user_avatar = c.avatar ? 1 : 0;
        od_control.user_timelimit = c.time_up ? 1 : 30;
        start();
        od_control.od_inactivity = c.time_up ? 0 : 200;
        // The door's cursor is elsewhere, in a colour of its own.
        od_set_cursor(5, 10);
        od_set_attrib(0x1E);
        od_disp_str("typing");
        EXPECT_EQ(run_until_exit(), c.errorlevel) << c.what;

        const std::string &sent = line->sent();
        size_t at = sent.rfind(c.text);
        ASSERT_NE(at, std::string::npos) << c.what;
        CallerScreen caller(c.avatar ? CallerScreen::Mode::Avatar : CallerScreen::Mode::Ansi);
        size_t end = at + std::strlen(c.text);
        caller.feed(std::string_view(sent).substr(0, end));
        const int row = caller.row(), col = caller.col();
        caller.feed(std::string_view(sent).substr(end));
        EXPECT_EQ(caller.row(), row) << c.what << ": the cursor moved after the last words";
        EXPECT_EQ(caller.col(), col) << c.what << ": the cursor moved after the last words";
        EXPECT_EQ(row, 24) << c.what;
        EXPECT_EQ(col, static_cast<int>(std::strlen(c.text)) + 2) << c.what;
        EXPECT_EQ(caller.row_text(24), std::string(" ") + c.text) << c.what;
        EXPECT_EQ(caller.at(24, 80).attr, caller.at(24, 2).attr) << c.what << ": the whole row is the notice";
        // The door's own text stays as it was.
        EXPECT_NE(caller.row_text(5).find("typing"), std::string::npos) << c.what;
    }
}

// A call the door ends with a notice waits until the caller's line has
// taken it (bounded) and two seconds more, so a BBS that redraws its screen
// the moment the door ends does not wipe it; a carrier lost ends the wait,
// and a call that ends without a notice does not wait at all.
TEST_F(KernelTest, TheCallerIsGivenTimeToReadTheLastNotice) {
    enum How { TimeUp, NoKey, CarrierLost, SysopHangsUp };
    struct Case {
        const char *what;
        How how;
        int64_t taken_after;    // the far end takes the output this long after the end (-1: at once)
        int64_t carrier_after;  // carrier lost this long after the end (-1: never)
        int errorlevel;
        int64_t ends_after;     // od_exit done this long after the end
        bool hung_up;
    } const cases[] = {
        {"time used up", TimeUp, -1, -1, 3, 2000, false},
        {"no key for too long: hung up after the pause", NoKey, -1, -1, 4, 2000, true},
        {"a reader slow to take the notice", TimeUp, 1500, -1, 3, 1500 + 2000, false},
        {"a reader that never takes it", TimeUp, 3600000, -1, 3, 4000 + 2000, false},
        {"carrier lost during the pause", TimeUp, -1, 500, 3, 500, false},
        {"carrier lost while the notice waits in the line", TimeUp, 3000, 1000, 3, 1000, false},
        {"carrier lost: no notice, no pause", CarrierLost, -1, -1, 1, 0, false},
        {"the sysop hangs up: no notice, no pause", SysopHangsUp, -1, -1, 2, 0, true},
    };
    for (const Case &c : cases) {
        TearDown();
        SetUp();
        od_control.user_timelimit = c.how == TimeUp ? 1 : 30;
        start();
        od_control.od_inactivity = c.how == NoKey ? 200 : 0;
        const int64_t end = clock->now_ms() + (c.how == NoKey ? 200000 : 60000);
        if (c.how == CarrierLost) line->drop_carrier_at(end);
        if (c.how == SysopHangsUp) console->press_at(end, 0x2300);
        if (c.taken_after >= 0) line->unsent_until(end + c.taken_after);
        if (c.carrier_after >= 0) line->drop_carrier_at(end + c.carrier_after);
        EXPECT_EQ(run_until_exit(), c.errorlevel) << c.what;
        EXPECT_EQ(clock->now_ms() - end, c.ends_after) << c.what;
        EXPECT_EQ(line->hung_up(), c.hung_up) << c.what;
    }
}

TEST_F(KernelTest, EscapeEndsAChatAndIsNotQueued) {
    start();
    od_control.od_chat_active = TRUE;
    console->press(0x011B);
    od_kernel();
    EXPECT_FALSE(od_control.od_chat_active);
    EXPECT_EQ(od_get_key(FALSE), 0);
    // Outside a chat Escape is an ordinary key.
    console->press(0x011B);
    EXPECT_EQ(od_get_key(FALSE), 27);
}

TEST_F(KernelTest, ChatKeyEndsAnActiveChat) {
    start();
    od_control.key_chat = 0x2E00;  // Alt-C
    od_control.od_chat_active = TRUE;
    console->press(0x2E00);
    od_kernel();
    EXPECT_FALSE(od_control.od_chat_active);
    // With the chat key off (0xFFFF) the same code is an extended key.
    od_control.key_chat = 0xFFFF;
    console->press(0x2E00);
    EXPECT_EQ(od_get_key(FALSE), 0);
    EXPECT_EQ(od_get_key(FALSE), 0x2E);
}

TEST_F(KernelTest, ChatKeyStartsTheLineChatNestedAndItsPassesStillWork) {
    start();
    od_control.key_chat = 0x2E00;
    console->press(0x2E00);
    line->type("hey");
    console->press_at(5000, 0x011B);  // the sysop's Escape ends the chat
    od_kernel();
    EXPECT_FALSE(od_control.od_chat_active);
    EXPECT_NE(line->sent().find("placed you in chat"), std::string::npos);
    EXPECT_NE(line->sent().find("hey"), std::string::npos);
    EXPECT_NE(line->sent().find("Chat mode ended"), std::string::npos);
}

// The hook runs on every pass; output it makes runs passes of its own
// that must not call it again.
int hook_calls = 0, hook_depth = 0, hook_max_depth = 0;
void printing_hook() {
    ++hook_calls;
    hook_max_depth = std::max(hook_max_depth, ++hook_depth);
    od_disp_str(".");
    --hook_depth;
}

TEST_F(KernelTest, KernelHookRunsEachPassAndIsNotReentered) {
    start();
    hook_calls = hook_depth = hook_max_depth = 0;
    od_control.od_ker_exec = printing_hook;
    od_kernel();
    od_kernel();
    EXPECT_EQ(hook_calls, 2);
    EXPECT_EQ(hook_max_depth, 1);
}

TEST_F(KernelTest, WaitBlocksUntilTheNextTimerInsteadOfSpinning) {
    start();
    // Nothing but the caller's next minute is due: the status line has no
    // timer of its own.
    od_kernel();
    int64_t t0 = clock->now_ms();
    kernel_wait(-1);
    EXPECT_EQ(clock->now_ms() - t0, 60000);
    // A shorter limit wins.
    od_kernel();
    t0 = clock->now_ms();
    kernel_wait(55);
    EXPECT_EQ(clock->now_ms() - t0, 55);
    // Timed input from the caller ends the wait when it arrives.
    od_kernel();
    line->type_at(clock->now_ms() + 300, "z");
    t0 = clock->now_ms();
    kernel_wait(-1);
    EXPECT_EQ(clock->now_ms() - t0, 300);
    // Input already there: no wait at all.
    t0 = clock->now_ms();
    kernel_wait(-1);
    EXPECT_EQ(clock->now_ms(), t0);
}

TEST_F(KernelTest, WaitingForAKeyTakesOnePollPerTimer) {
    start();
    line->type_at(10000, "q");
    int64_t t0 = clock->now_ms();
    EXPECT_EQ(od_get_key(TRUE), 'q');
    EXPECT_EQ(clock->now_ms() - t0, 10000);
}

TEST_F(KernelTest, AnIdleDoorWakesOncePerMinuteOfTheCallersTime) {
    // Five idle minutes and then a key: one wake-up for each minute
    // boundary (the minute, its status line and any warning in the same
    // wake) and one for the key, whether the inactivity timer runs or not.
    for (int inactivity : {0, 600}) {
        SCOPED_TRACE(inactivity);
        start();
        od_control.od_inactivity = inactivity;
        od_kernel();
        const int minutes = od_control.user_timelimit;
        line->type_at(clock->now_ms() + 5 * 60000 + 500, "q");
        const int waits = waiter->waits();
        EXPECT_EQ(od_get_key(TRUE), 'q');
        EXPECT_EQ(waiter->waits() - waits, 6);
        EXPECT_EQ(od_control.user_timelimit, minutes - 5);
        TearDown();
        SetUp();
    }
}

TEST_F(KernelTest, GiveupSliceWaitsOneTickOrUntilAKey) {
    start();
    od_kernel();
    int64_t t0 = clock->now_ms();
    giveup_slice();
    EXPECT_EQ(clock->now_ms() - t0, 55);
    console->press_at(clock->now_ms() + 20, 'a');
    t0 = clock->now_ms();
    giveup_slice();
    EXPECT_EQ(clock->now_ms() - t0, 20);
}

TEST_F(KernelTest, LocalScreenReachesTheConsole) {
    start();
    od_disp_str("hello");
    od_kernel();
    EXPECT_EQ(console->shown().at(1, 1).ch, 'h');
    EXPECT_EQ(console->shown().at(1, 5).ch, 'o');
}

// A caller's line over a socket pair that counts what the kernel asks of it.
class CountingLine : public FdLine {
public:
    CountingLine(int fd) : FdLine(fd, fd, {}) {}
    void send(std::string_view bytes) override {
        ++sends;
        FdLine::send(bytes);
    }
    void on_ready(short revents) override {
        ++readies;
        FdLine::on_ready(revents);
    }
    int sends = 0, readies = 0;
};

class KernelLineTest : public KitFixture {
protected:
    void SetUp() override {
        KitFixture::SetUp();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv_), 0);
        auto l = std::make_unique<CountingLine>(sv_[0]);
        counting = l.get();
        kit.line = std::move(l);
        line = nullptr;   // the fixture's scripted line is gone
        fcntl(sv_[1], F_SETFL, fcntl(sv_[1], F_GETFL) | O_NONBLOCK);
    }
    void TearDown() override {
        KitFixture::TearDown();
        close(sv_[0]);
        close(sv_[1]);
    }
    // The caller's side: what arrived, and typing.
    std::string received() {
        std::string got;
        char buf[4096];
        ssize_t n;
        while ((n = read(sv_[1], buf, sizeof buf)) > 0) got.append(buf, size_t(n));
        return got;
    }
    // Writes until the connection takes no more; what it took.
    std::string fill_connection() {
        std::string sent;
        char buf[4096];
        for (unsigned i = 0;; ++i) {
            for (size_t k = 0; k < sizeof buf; ++k) buf[k] = char('!' + (i * sizeof buf + k) % 90);
            ssize_t n = write(sv_[1], buf, sizeof buf);
            if (n <= 0) break;
            sent.append(buf, size_t(n));
        }
        return sent;
    }
    CountingLine *counting = nullptr;
    int sv_[2] = {-1, -1};
};

TEST_F(KernelLineTest, OutputOfAPassGoesOutInOneWriteBeforeTheWait) {
    start();
    od_disp_str("abc");
    od_set_cursor(2, 2);
    od_putch('x');
    EXPECT_EQ(counting->sends, 0);
    EXPECT_EQ(received(), "");
    kernel_wait(0);
    EXPECT_EQ(counting->sends, 1);
    EXPECT_EQ(received(), "abc\x1b[2;2Hx");
}

TEST_F(KernelLineTest, PassesReadTheLineOnlyWhenPollSaysItIsReady) {
    start();
    counting->readies = 0;
    for (int i = 0; i < 500; ++i) EXPECT_EQ(od_get_key(FALSE), 0);
    EXPECT_EQ(counting->readies, 0);
    // A key typed now is found by a pass of a busy stretch, without a wait.
    ASSERT_EQ(write(sv_[1], "k", 1), 1);
    int key = 0;
    for (int i = 0; i < 500 && key == 0; ++i) key = od_get_key(FALSE);
    EXPECT_EQ(key, 'k');
    EXPECT_EQ(counting->readies, 1);
}

TEST_F(KernelLineTest, AFullInputBufferLeavesTheCallersBytesInTheConnection) {
    start();
    od_control.od_inactivity = 10;
    std::string sent = fill_connection();
    ASSERT_GT(sent.size(), KeyQueue::kMaxPerSide + FdLine::kMaxInput);
    for (int i = 0; i < 20; ++i) od_kernel();
    EXPECT_EQ(kit.keys.caller_keys(), KeyQueue::kMaxPerSide);
    int waiting = 0;
    ASSERT_EQ(ioctl(sv_[0], FIONREAD, &waiting), 0);
    EXPECT_GT(waiting, 0);   // not read: the connection holds them

    // A backlog is activity: the caller is not taken for gone.
    clock->advance(30000);
    EXPECT_EQ(exit_code_of([] { od_kernel(); }), -1);

    // The sysop's key goes ahead of the backlog.
    console->type("!");
    EXPECT_EQ(od_get_key(FALSE), '!');
    EXPECT_EQ(od_control.od_last_input, 1);

    // Every byte comes through, in order, as the buffer is worked off.
    std::string got;
    for (int i = 0; got.size() < sent.size() && i < 10 * int(sent.size()); ++i) {
        int k = od_get_key(FALSE);
        if (k) got += char(k);
        EXPECT_LE(kit.keys.caller_keys(), KeyQueue::kMaxPerSide);
    }
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
}
}  // namespace
