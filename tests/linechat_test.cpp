// The line-mode chat: one shared stream of lines, words moved at the 76th
// character, colours by side, the caller's time held, an idle loop that
// blocks instead of spinning.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "term/screen.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "tests/doubles/scripted_line.h"
#include "tests/doubles/fake_clock.h"
#include "tests/doubles/fake_waiter.h"
#include "tests/doubles/fake_console.h"
#include "tests/doubles/fake_speaker.h"
#include "tests/support/caller_screen.h"

namespace {

struct KitExit {
    int code;
};
[[noreturn]] void throw_exit(int code) { throw KitExit{code}; }

constexpr uint16_t kEscape = 0x011B;

std::string bs(int n) { return std::string(n, '\b'); }
std::string sp(int n) { return std::string(n, ' '); }
std::string rep(char c, int n) { return std::string(n, c); }
// What the chat sends to move a word of `word` to the next line.
std::string moved(const std::string &word) {
    return bs(word.size()) + sp(word.size()) + "\n\r" + word;
}

// Allocation seams: counts, or fails.
int allocations = 0, releases = 0;
void *counting_alloc(std::size_t n) {
    ++allocations;
    return std::malloc(n);
}
void counting_release(void *p) {
    ++releases;
    std::free(p);
}
void *failing_alloc(std::size_t) { return nullptr; }

// Kernel passes, counted through the kernel's per-pass hook; a loop that
// never blocks is stopped instead of hanging the test.
long passes = 0;
struct Spinning {};
void count_pass() {
    if (++passes > 200000) throw Spinning{};
}

// The kit started for a caller on a scripted line with fake console and
// clock, the caller's emulation and minutes from a DOOR32.SYS.
class LineChat : public ::testing::Test {
protected:
    void SetUp() override {
        kit_reset();
        kit_set_exit_function(throw_exit);
        unsetenv("TASK");
        char tmpl[] = "/tmp/quortela_linechat_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        passes = 0;
    }
    void TearDown() override {
        kit_set_chat_allocator(nullptr, nullptr);
        kit_reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // emulation: 0 plain, 1 ANSI.
    void start(int emulation, int minutes = 45) {
        std::ofstream(dir_ + "/DOOR32.SYS")
            << "2\r\n3\r\n38400\r\nTestBBS\r\n7\r\nJohn Smith\r\nJohn\r\n50\r\n"
            << minutes << "\r\n"
            << emulation << "\r\n1\r\n";
        std::strcpy(od_control.info_path, dir_.c_str());
        auto clock = std::make_unique<FakeClock>();
        clock_ = clock.get();
        auto line = std::make_unique<ScriptedLine>(clock_);
        line_ = line.get();
        // A terminal that answers the kit's probe at once: the sides' keys
        // keep their order from the start.
        line_->respond_with(ScriptedLine::cp437_terminal);
        auto console = std::make_unique<FakeConsole>(clock_);
        console_ = console.get();
        kit_use(std::move(line), std::move(console), std::move(clock), std::make_unique<FakeWaiter>(*clock_),
                std::make_unique<FakeSpeaker>(clock_));
        od_init();
        // Every test stops a chat loop that spins instead of hanging.
        od_control.od_ker_exec = count_pass;
        line_->clear_sent();
        od_control.od_before_chat = "[B]";
        od_control.od_after_chat = "[A]";
    }

    // The caller types `text` at once; the sysop ends the chat later.
    std::string chat_plain(const std::string &text) {
        start(0);
        line_->type(text);
        console_->press_at(1000, kEscape);
        od_chat();
        return line_->sent();
    }

    std::string dir_;
    FakeClock *clock_ = nullptr;
    ScriptedLine *line_ = nullptr;
    FakeConsole *console_ = nullptr;
};

TEST_F(LineChat, PlainCallerStream) {
    const std::string y64z = rep('y', 64) + "z";
    const std::string words18 = [] {
        std::string s;
        for (int i = 0; i < 18; ++i) s += "abc ";
        return s + "xyz";
    }();
    struct Case {
        const char *name;
        std::string typed, shown;
    } cases[] = {
        {"text and Enter", "hi there\r", "hi there\n\r"},
        // ESC and the byte after it are one (Alt) key; a lone LF is Enter;
        // E9 FF is no UTF-8, so both are CP437 characters.
        {"controls ignored, LF is Enter, DEL is Backspace, high bytes shown",
         std::string("a\n\x1b\x01\t\x7f\xe9\xff" "b", 9), "a\n\r\b \b\xe9\xff" "b"},
        {"backspace at line start and within", "\bab\b\bc", "\b \bab\b \b\b \bc"},
        // The 76th character moves its word; the next move takes only what
        // was typed after the first.
        {"word moves, then only its later part",
         rep('x', 10) + " " + y64z + "abcdefghijk",
         rep('x', 10) + " " + y64z + moved(y64z) + "abcdefghijk" + moved("abcdefghijk")},
        {"space as 76th ends the line, next starts empty", words18 + " n",
         words18 + " \n\rn"},
        {"word of 69 still moves", "abcdef " + rep('w', 69), "abcdef " + rep('w', 69) + moved(rep('w', 69))},
        {"word of 70 does not move", rep('w', 70) + "vvvvvut",
         rep('w', 70) + "vvvvvu\n\rt"},
        {"backspace gives back a column", rep('a', 75) + "\bbc", rep('a', 75) + "\b \bbc\n\r"},
        {"Enter starts the count again", rep('a', 70) + "\r" + rep('b', 75) + "c",
         rep('a', 70) + "\n\r" + rep('b', 75) + "c\n\r"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chat_plain(c.typed), "[B]" + c.shown + "[A]");
        EXPECT_FALSE(od_control.od_chat_active);
        TearDown();
        SetUp();
    }
}

TEST_F(LineChat, BothSidesShareTheLineAndItsWord) {
    start(0);
    line_->type_at(100, rep('a', 70) + " ");
    console_->press_at(200, 'b');
    console_->press_at(200, 'c');
    console_->press_at(200, 'd');
    line_->type_at(300, "ef");
    console_->press_at(400, kEscape);
    od_chat();
    // No colour bytes for a plain caller: only the order tells the sides apart.
    EXPECT_EQ(line_->sent(), "[B]" + rep('a', 70) + " bcdef" + moved("bcdef") + "[A]");
}

TEST_F(LineChat, SysopsExtendedKeysShowNothing) {
    start(0);
    console_->press_at(100, 0x4800);  // cursor up
    console_->press_at(100, 0x4B00);  // cursor left
    console_->press_at(200, 'x');
    console_->press_at(300, 0x5100);  // page down
    console_->press_at(400, kEscape);
    od_chat();
    EXPECT_EQ(line_->sent(), "[B]x[A]");
}

// A DoorWay terminal sends a NUL before the scan code of each cursor and
// function key: such a key, and a NUL alone, show nothing, hold the chat
// up for nothing, and never take a key of the sysop's with them.
TEST_F(LineChat, CallersNulKeysNeitherHoldUpTheChatNorTakeTheSysopsKey) {
    struct Case {
        const char *what;
        std::string caller;   // at 100 ms
        std::string later;    // the caller's at 2000 ms
        uint16_t sysop;       // 0: none
        int64_t sysop_at;
        std::string shown;
    } cases[] = {
        {"cursor up between the caller's keys", std::string("a\0Hb", 4), "", 0, 0, "ab"},
        {"two DoorWay keys, then a key of the sysop's", std::string("\0H\0P", 4), "", 'k', 150, "k"},
        // The sysop's keys go first when both sides' keys wait: a chat that
        // waited after the DoorWay key would show "yx".
        {"the caller's key behind a DoorWay key comes at once", std::string("\0Hx", 3), "", 'y',
         500, "xy"},
        {"a NUL alone", std::string("\0", 1), "z", 0, 0, "z"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        start(0);
        line_->type_at(100, c.caller);
        if (!c.later.empty()) line_->type_at(2000, c.later);
        if (c.sysop) console_->press_at(c.sysop_at, c.sysop);
        console_->press_at(3000, kEscape);
        od_chat();
        EXPECT_EQ(line_->sent(), "[B]" + c.shown + "[A]");
        TearDown();
    }
}

TEST_F(LineChat, ColoursFollowTheSideAndTheOldColourComesBack) {
    start(1);
    od_control.od_before_chat = "\n\rThe system operator has placed you in chat mode to talk with you:\n\r\n\r";
    od_control.od_after_chat = "\n\rChat mode ended.\n\r\n\r";
    od_set_attrib(0x1E);
    line_->type_at(100, "ab");
    console_->press_at(200, 'c');
    console_->press_at(200, 'd');
    line_->type_at(300, "e");
    console_->press_at(400, kEscape);
    od_chat();

    CallerScreen caller(CallerScreen::Mode::Ansi);
    caller.feed(line_->sent());
    const Screen &local = kit.screen;
    int chat_row = 0, before_row = 0, after_row = 0;
    for (int r = 1; r <= 25; ++r) {
        std::string t = caller.row_text(r);
        if (t == "abcde") chat_row = r;
        if (t.find("placed you in chat mode") != std::string::npos) before_row = r;
        if (t.find("Chat mode ended.") != std::string::npos) after_row = r;
    }
    ASSERT_NE(chat_row, 0);
    ASSERT_NE(before_row, 0);
    ASSERT_NE(after_row, 0);
    const uint8_t want[] = {0x0F, 0x0F, 0x0C, 0x0C, 0x0F};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(caller.at(chat_row, i + 1).attr, want[i]);
        EXPECT_EQ(local.at(chat_row, i + 1).attr, want[i]);
    }
    EXPECT_EQ(caller.at(before_row, 1).attr, 0x0C);
    EXPECT_EQ(caller.at(after_row, 1).attr, 0x0C);
    // The colour from before the chat is back on both screens.
    EXPECT_EQ(od_control.od_cur_attrib, 0x1E);
    EXPECT_EQ(caller.attr(), 0x1E);
    EXPECT_EQ(local.attr(), 0x1E);
}

TEST_F(LineChat, WaitingEscapeEndsBeforeAnythingIsShown) {
    start(1);
    od_control.user_wantchat = TRUE;
    console_->press(kEscape);
    console_->press_at(500, 'x');
    od_chat();
    EXPECT_EQ(line_->sent(), "");
    EXPECT_FALSE(od_control.od_chat_active);
    EXPECT_FALSE(od_control.user_wantchat);
    EXPECT_EQ(console_->keys_left(), 1u);  // the chat's loop never ran
}

TEST_F(LineChat, NoEraseBufferShowsNothingAndLeavesTheChatOff) {
    start(0);
    kit_set_chat_allocator(failing_alloc, nullptr);
    od_control.user_wantchat = TRUE;
    console_->press(kEscape);
    od_chat();
    EXPECT_EQ(od_control.od_error, 1);
    EXPECT_FALSE(od_control.od_chat_active);
    EXPECT_TRUE(od_control.user_wantchat);
    EXPECT_EQ(line_->sent(), "");
    EXPECT_EQ(console_->keys_left(), 1u);  // no kernel pass ran
}

TEST_F(LineChat, EraseBufferIsGivenBackOnEveryWayOut) {
    allocations = releases = 0;
    kit_set_chat_allocator(counting_alloc, counting_release);

    start(0);
    console_->press_at(100, kEscape);
    od_chat();
    EXPECT_EQ(allocations, 1);
    EXPECT_EQ(releases, 1);

    // The caller hangs up in mid-chat: the kit ends the door from inside.
    TearDown();
    SetUp();
    allocations = releases = 0;
    kit_set_chat_allocator(counting_alloc, counting_release);
    start(0);
    line_->type("bye");
    line_->hang_up_when_done();
    try {
        od_chat();
        ADD_FAILURE() << "the chat did not end the door";
    } catch (const KitExit &e) {
        EXPECT_EQ(e.code, 1);
    }
    EXPECT_EQ(allocations, 1);
    EXPECT_EQ(releases, 1);
}

TEST_F(LineChat, CallersTimeDoesNotGoDown) {
    start(0, 2);
    // Keys now and then keep the inactivity watch quiet; the sysop ends the
    // chat after two and a half minutes, past the caller's two.
    for (int s = 30; s <= 120; s += 30) line_->type_at(s * 1000, "k");
    console_->press_at(150000, kEscape);
    try {
        od_chat();
    } catch (const KitExit &e) {
        FAIL() << "the door ended with errorlevel " << e.code;
    }
    EXPECT_EQ(od_control.user_timelimit, 2);
    EXPECT_GE(clock_->now_ms(), 150000);
}

TEST_F(LineChat, IdleLoopBlocksUntilAKeyOrTheNextTimer) {
    start(0);
    console_->press_at(10000, kEscape);
    try {
        od_chat();
    } catch (const Spinning &) {
        FAIL() << "the idle chat kept running passes without waiting";
    }
    // Idle, the chat wakes for the kernel's timers only (the status line,
    // once a second), not once per 55 ms tick.
    EXPECT_GE(clock_->now_ms(), 10000);
    EXPECT_LE(passes, 4 * 10 + 10);
}

}  // namespace
