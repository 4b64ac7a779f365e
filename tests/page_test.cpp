// The sysop page, run as a whole door with "-PAGE": paging hours, the
// reason, the ring cycles on the speaker, the sysop's answer keys and the
// continue prompt.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "term/screen.h"
#include "tests/support/door_harness.h"

namespace {

const std::string kBanner = "\n\n\rQuOrTeLa 1.2\n\n\r";
const std::string kNotAllowed = kBanner + "Paging NOT allowed at this time!";
const std::string kPrompt = kBanner + "Why ya wanna chat? (Enter alone to cancel!)\n\r";
const std::string kMarker = "<*> ";
const std::string kAbort = "\n\n\rSysop aborted page ...";
const std::string kNoAnswer = "\n\n\rSysop ain't picking up! Try again later maybe ...";
const std::string kContinue = "\n\n\rSmack [Enter] to Continue";
const std::string kNotice = "User is paging with the reason above, press [C] to chat, [A] to abort!";
const std::string kBeforeChat =
    "\n\rThe system operator has placed you in chat mode to talk with you:\n\r\n\r";
const std::string kAfterChat = "\n\rChat mode ended.\n\r\n\r";

// BIOS key codes of the sysop's keyboard.
constexpr uint16_t kKeyC = 0x2E43, kKeyc = 0x2E63, kKeyA = 0x1E41, kKeya = 0x1E61;
constexpr uint16_t kAltC = 0x2E00, kCtrlC = 0x2E03, kEscape = 0x011B;

// The caller's reason arrives at this time, so the ringing starts then.
constexpr int64_t T0 = 10000;

using Tones = std::vector<std::pair<int64_t, int>>;

// What the speaker did that can be heard: an "off" while already silent
// (the kit silences the speaker once more on its way out) is left out.
Tones tones_of(const FakeSpeaker &s) {
    Tones out;
    int sounding = 0;
    for (auto &e : s.events()) {
        if (e.hz == 0 && sounding == 0) continue;
        out.emplace_back(e.at_ms, e.hz);
        sounding = e.hz;
    }
    return out;
}

// The tones of one full cycle starting at `at`.
void full_cycle(Tones &t, int64_t at) {
    t.insert(t.end(), {{at, 300}, {at + 500, 200}, {at + 1000, 100}, {at + 1500, 200}, {at + 2000, 0}});
}

// True when a row of the local screen holds `text`.
bool screen_has(const Screen &screen, const std::string &text) {
    for (int r = 1; r <= Screen::kRows; ++r) {
        std::string row;
        for (int c = 1; c <= Screen::kCols; ++c) row += static_cast<char>(screen.at(r, c).ch);
        if (row.find(text) != std::string::npos) return true;
    }
    return false;
}

// What the caller received from the page's first text on.
std::string page_part(const DoorHarness &h) {
    const std::string &s = h.sent();
    size_t at = s.find(kBanner);
    return at == std::string::npos ? std::string() : s.substr(at);
}

// A plain-text caller (the page's texts arrive without colour changes) on a
// Tuesday, with paging hours 9:00 to 17:30 and a page of `cycles`.
void plain_caller(DoorHarness &h, int cycles = 2) {
    h.remote_caller({CallerKind::Plain});
    h.config_line("TuesdayPagingHours 9:00 17:30");
    h.config_line("PageDuration " + std::to_string(cycles));
}

TEST(PageHours, WindowIncludesStartAndExcludesEnd) {
    struct Case {
        int hour, minute;
        bool allowed;
    } cases[] = {{8, 59, false}, {9, 0, true}, {17, 29, true}, {17, 30, false}, {0, 0, false},
                 {23, 59, false}};
    for (auto c : cases) {
        SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute));
        DoorHarness h({c.hour, c.minute, 0, 2});
        plain_caller(h);
        h.line().type("\r");  // an empty reason, or the continue prompt's Enter
        EXPECT_EQ(h.run({"-PAGE"}), 10);
        if (c.allowed)
            EXPECT_EQ(page_part(h), kPrompt + "\n\r");
        else
            EXPECT_EQ(page_part(h), kNotAllowed + kContinue);
        EXPECT_TRUE(tones_of(h.speaker()).empty());
    }
}

TEST(PageHours, NeverAllowedWithoutTodaysLineOrWithAnEmptyWindow) {
    struct Case {
        const char *config;  // null: no paging line at all
        int hour;
    } cases[] = {{nullptr, 0},  {nullptr, 9},  {nullptr, 12}, {nullptr, 23},
                 // a line for another weekday only
                 {"MondayPagingHours 0:00 23:59", 12},
                 // across midnight, or start equal to end
                 {"TuesdayPagingHours 22:00 2:00", 23}, {"TuesdayPagingHours 22:00 2:00", 1},
                 {"TuesdayPagingHours 12:00 12:00", 12}};
    for (auto c : cases) {
        SCOPED_TRACE(std::string(c.config ? c.config : "(none)") + " at " + std::to_string(c.hour));
        DoorHarness h({c.hour, 0, 0, 2});
        h.remote_caller({CallerKind::Plain});
        if (c.config) h.config_line(c.config);
        h.line().type("\r");
        EXPECT_EQ(h.run({"-PAGE"}), 10);
        EXPECT_EQ(page_part(h), kNotAllowed + kContinue);
    }
}

TEST(PageContinue, SysopsCOpensTheChatAfterNotAllowed) {
    DoorHarness h({8, 0, 0, 2});
    plain_caller(h);
    h.console().press_at(100, kKeyC);
    h.console().press_at(T0, kEscape);  // ends the chat
    EXPECT_EQ(h.run({"-PAGE"}), 10);
    EXPECT_EQ(page_part(h), kNotAllowed + kContinue + kBeforeChat + kAfterChat);
}

TEST(PageReason, EnterAloneEndsAtOnceInSilence) {
    DoorHarness h({12, 0, 0, 2});
    plain_caller(h);
    h.line().type("\r");
    EXPECT_EQ(h.run({"-PAGE"}), 10);
    EXPECT_EQ(page_part(h), kPrompt + "\n\r");
    EXPECT_TRUE(tones_of(h.speaker()).empty());
    EXPECT_FALSE(screen_has(h.local(), kNotice));
}

TEST(PageReason, EightyCharactersKeepSeventyFive) {
    DoorHarness h({12, 0, 0, 2});
    plain_caller(h, 0);
    h.line().type(std::string(75, 'x') + "12345\r\r");
    EXPECT_EQ(h.run({"-PAGE"}), 10);
    EXPECT_EQ(page_part(h), kPrompt + std::string(75, 'x') + "\n\r" + kNoAnswer + kContinue);
}

// The reason typed on a terminal of today: DEL erases, cursor keys (ANSI and
// DoorWay) are no text, an accented letter in UTF-8 is its CP437 letter, and
// the LF of a CR LF is not left over to answer the continue prompt, which
// then still waits for the sysop's C.
TEST(PageReason, TypedWithDelArrowsUtf8AndCrLf) {
    DoorHarness h({12, 0, 0, 2});
    plain_caller(h, 15);
    h.line().type_at(T0, std::string("reasob\x7fn\x1b[D\0K caf\xC3\xA9\r\n", 21));
    h.console().press_at(T0 + 600, kKeyA);
    h.console().press_at(T0 + 1100, kKeyC);
    h.console().press_at(T0 + 1300, kEscape);  // ends the chat
    EXPECT_EQ(h.run({"-PAGE"}), 10);
    EXPECT_EQ(page_part(h), kPrompt + "reasob\b \bn caf\x82\n\r" + kMarker + kAbort + kContinue + kBeforeChat +
                                kAfterChat);
}

TEST(PageRing, NoAnswerRingsEveryCycleAndCallersEnterAnswersThePrompt) {
    DoorHarness h({12, 0, 0, 2});
    plain_caller(h, 2);
    h.line().type_at(T0, "help me\r");
    // Typed while the speaker rings: it waits in the kit's input buffer.
    h.line().type_at(T0 + 700, "\r");
    EXPECT_EQ(h.run({"-PAGE"}), 10);

    Tones want;
    full_cycle(want, T0);
    full_cycle(want, T0 + 2000);
    EXPECT_EQ(tones_of(h.speaker()), want);
    EXPECT_EQ(page_part(h), kPrompt + "help me\n\r" + kMarker + kMarker + kNoAnswer + kContinue);
    // The notice is the sysop's alone.
    EXPECT_TRUE(screen_has(h.local(), kNotice));
    EXPECT_EQ(h.sent().find(kNotice), std::string::npos);
}

TEST(PageRing, ACallerHangingUpDuringAToneEndsTheDoorAtOnce) {
    DoorHarness h({12, 0, 0, 2});
    plain_caller(h, 3);
    h.line().type_at(T0, "help me\r");
    h.line().drop_carrier_at(T0 + 700);
    EXPECT_EQ(h.run({"-PAGE"}), 1);
    // The second tone is cut short by the way out; no tone follows.
    Tones want = {{T0, 300}, {T0 + 500, 200}, {T0 + 700, 0}};
    EXPECT_EQ(tones_of(h.speaker()), want);
}

TEST(PageRing, PageDurationZeroGoesStraightToNoAnswer) {
    DoorHarness h({12, 0, 0, 2});
    plain_caller(h, 0);
    h.line().type("why\r\r");
    EXPECT_EQ(h.run({"-PAGE"}), 10);
    EXPECT_TRUE(tones_of(h.speaker()).empty());
    EXPECT_EQ(page_part(h), kPrompt + "why\n\r" + kNoAnswer + kContinue);
    EXPECT_TRUE(screen_has(h.local(), kNotice));
}

TEST(PageRing, SysopsCDuringTheThirdToneOpensTheChatWhenThatToneEnds) {
    for (uint16_t key : {kKeyC, kKeyc}) {
        SCOPED_TRACE(key);
        DoorHarness h({12, 0, 0, 2});
        plain_caller(h, 3);
        h.line().type_at(T0, "chat?\r");
        h.console().press_at(T0 + 1200, key);
        h.console().press_at(T0 + 1600, kEscape);  // ends the chat
        EXPECT_EQ(h.run({"-PAGE"}), 10);

        Tones want = {{T0, 300}, {T0 + 500, 200}, {T0 + 1000, 100}, {T0 + 1500, 0}};
        EXPECT_EQ(tones_of(h.speaker()), want);
        EXPECT_EQ(h.speaker().sounding(), 0);
        EXPECT_EQ(page_part(h), kPrompt + "chat?\n\r" + kMarker + kBeforeChat + kAfterChat);
    }
}

TEST(PageRing, OtherLocalKeysAreThrownAwayAndTheRingingGoesOn) {
    DoorHarness h({12, 0, 0, 2});
    plain_caller(h, 2);
    h.line().type_at(T0, "x\r");
    h.console().press_at(T0 + 200, kAltC);
    h.console().press_at(T0 + 700, kCtrlC);
    h.console().press_at(T0 + 1200, kEscape);
    h.console().press_at(T0 + 1700, 'q');
    // Turned down during the second cycle's first tone.
    h.console().press_at(T0 + 2200, kKeya);
    h.console().press_at(T0 + 2600, kKeyC);  // at the continue prompt: opens the chat
    h.console().press_at(T0 + 2700, kEscape);
    EXPECT_EQ(h.run({"-PAGE"}), 10);

    Tones want;
    full_cycle(want, T0);
    want.insert(want.end(), {{T0 + 2000, 300}, {T0 + 2500, 0}});
    EXPECT_EQ(tones_of(h.speaker()), want);
    EXPECT_EQ(page_part(h), kPrompt + "x\n\r" + kMarker + kMarker + kAbort + kContinue +
                                kBeforeChat + kAfterChat);
}

TEST(PageAbort, AnswerAtTheContinuePrompt) {
    struct Case {
        const char *name;
        bool local;      // who answers the continue prompt
        const char *key;
        bool chat;       // the chat opens
    } cases[] = {{"caller Enter", false, "\r", false},
                 {"caller C", false, "C", false},
                 {"caller line feed", false, "\n", false},
                 {"sysop Enter", true, "\r", false},
                 {"sysop C", true, "C", true},
                 {"sysop c", true, "c", true}};
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        DoorHarness h({12, 0, 0, 2});
        plain_caller(h, 15);
        h.line().type_at(T0, "reason\r");
        h.console().press_at(T0 + 600, kKeyA);  // taken after the second tone
        if (c.local)
            h.console().press_at(T0 + 1100, static_cast<uint8_t>(c.key[0]));
        else
            h.line().type_at(T0 + 1100, c.key);
        h.console().press_at(T0 + 1300, kEscape);  // ends a chat, if one opened
        EXPECT_EQ(h.run({"-PAGE"}), 10);

        Tones want = {{T0, 300}, {T0 + 500, 200}, {T0 + 1000, 0}};
        EXPECT_EQ(tones_of(h.speaker()), want);
        std::string expect = kPrompt + "reason\n\r" + kMarker + kAbort + kContinue;
        if (c.chat) expect += kBeforeChat + kAfterChat;
        EXPECT_EQ(page_part(h), expect);
    }
}

TEST(PageNotify, CommandRunsWithTheReasonWhenTheRingingStarts) {
    DoorHarness h({12, 0, 0, 2});
    plain_caller(h, 1);
    const std::string out = h.dir() + "/notified";
    h.write_file("notify.sh",
                 "#!/bin/sh\n"
                 "printf '%s|%s|%s' \"$QUORTELA_USER\" \"$QUORTELA_NODE\" \"$QUORTELA_REASON\" > \"$1.tmp\"\n"
                 "mv \"$1.tmp\" \"$1\"\n");
    h.config_line("PageNotify /bin/sh " + h.dir() + "/notify.sh " + out);
    h.line().type_at(T0, "a `quick' $(word) & more\r");
    h.console().press_at(T0 + 100, kKeyA);
    h.console().press_at(T0 + 600, '\r');
    EXPECT_EQ(h.run({"-PAGE", "-N3"}), 10);

    struct stat st;
    bool there = false;
    for (int i = 0; i < 1000 && !there; ++i) {
        there = stat(out.c_str(), &st) == 0;
        if (!there) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(there);
    std::ifstream in(out);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, "John Smith|3|a `quick' $(word) & more");
}

}  // namespace
