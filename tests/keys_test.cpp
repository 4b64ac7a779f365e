/*
 * Feeds raw terminal bytes to a KeyDecoder and compares the 16-bit key codes that come out: scan
 * code in the high byte, character in the low one. Time is a plain number of milliseconds handed
 * to feed() and expire(), so timeouts are tested without sleeping. The decoder has two set-ups
 * here: the default one, for the sysop's own terminal, and for_caller(), for the remote line.
 * Helpers feed bytes, let time pass where a test wants it and drain the queue with has_key() and
 * take_key(). Table-driven cases then compare the whole list, so a surplus key fails as surely as
 * a missing one.
 */
#include "term/keys.h"

#include <gtest/gtest.h>

#include "term/cp437.h"

#include <string>
#include <vector>

namespace {

// Everything the decoder makes of `bytes` arriving at once, with no time
// passing (a lone ESC at the end stays pending).
std::vector<uint16_t> decode(const std::string &bytes) {
    // A fresh decoder for each call, so no half-read sequence leaks from one case into the next.
    KeyDecoder d;
    d.feed(bytes, 0);
    std::vector<uint16_t> out;
    while (d.has_key()) out.push_back(d.take_key());
    return out;
}

// The same, then the escape timeout passing.
std::vector<uint16_t> decode_then_wait(const std::string &bytes) {
    KeyDecoder d;
    d.feed(bytes, 0);
    // The clock jumps 1000 ms past the one feed, so what was still undecided must settle before
    // the queue is drained.
    d.expire(1000);
    std::vector<uint16_t> out;
    while (d.has_key()) out.push_back(d.take_key());
    return out;
}

using Keys = std::vector<uint16_t>;

// One table row: `what` names the row when it fails, and `keys` is the full expected output in
// order. `bytes` is a std::string because input may hold a NUL; a bare literal would end there,
// which is why Ctrl-@ is built as std::string(1, '\0').
struct Case {
    const char *what;
    std::string bytes;
    Keys keys;
};

// Shift and Ctrl change the low byte and leave the scan code: the A key gives 0x1E61, 0x1E41 and
// 0x1E01 for a, A and Ctrl-A. CR and LF share scan 0x1C and stay distinct as 0x0D and 0x0A,
// whereas DEL and BS both become 0x0E08.
TEST(KeyDecoder, SingleBytes) {
    const Case cases[] = {
        {"a", "a", {0x1E61}},
        {"A", "A", {0x1E41}},
        {"c", "c", {0x2E63}},
        {"C", "C", {0x2E43}},
        {"z", "z", {0x2C7A}},
        {"digits", "10", {0x0231, 0x0B30}},
        {"shifted digits", "!@)", {0x0221, 0x0340, 0x0B29}},
        {"space", " ", {0x3920}},
        {"punctuation", "/-=;'`[]\\,.", {0x352F, 0x0C2D, 0x0D3D, 0x273B, 0x2827, 0x2960, 0x1A5B,
                                         0x1B5D, 0x2B5C, 0x332C, 0x342E}},
        {"shifted punctuation", "?_+:\"~{}|<>", {0x353F, 0x0C5F, 0x0D2B, 0x273A, 0x2822, 0x297E,
                                                0x1A7B, 0x1B7D, 0x2B7C, 0x333C, 0x343E}},
        {"Enter", "\r", {0x1C0D}},
        {"Ctrl-Enter", "\n", {0x1C0A}},
        {"Tab", "\t", {0x0F09}},
        {"Backspace as DEL", "\x7f", {0x0E08}},
        {"Backspace as BS", "\b", {0x0E08}},
        {"Ctrl-A Ctrl-C Ctrl-Z", "\x01\x03\x1a", {0x1E01, 0x2E03, 0x2C1A}},
        {"Ctrl-@", std::string(1, '\0'), {0x0300}},
        {"Ctrl-] Ctrl-^ Ctrl-_", "\x1d\x1e\x1f", {0x1B1D, 0x071E, 0x0C1F}},
    };
    for (const auto &c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
}

// An Alt key is usually the key's own scan with a zero character, so case is lost: ESC h and ESC H
// are both 0x2300. The digit row has codes of its own (Alt-1 is 0x7800), and Alt-Space stays
// 0x3920. Literals are split as "\x1b" "a" because a hex escape takes in all hex digits that
// follow, and a, c and 1 are such digits.
TEST(KeyDecoder, AltKeysAsEscPrefix) {
    const Case cases[] = {
        {"Alt-a", "\x1b" "a", {0x1E00}},
        {"Alt-H", "\x1bh", {0x2300}},
        {"Alt-Shift-H", "\x1bH", {0x2300}},
        {"Alt-C", "\x1b" "c", {0x2E00}},
        {"Alt-1 Alt-0", "\x1b" "1\x1b" "0", {0x7800, 0x8100}},
        {"Alt-- Alt-=", "\x1b-\x1b=", {0x8200, 0x8300}},
        {"Alt-Enter", "\x1b\r", {0x1C00}},
        {"Alt-Backspace", "\x1b\x7f", {0x0E00}},
        {"Linux console Shift-Tab", "\x1b\t", {0x0F00}},
        {"Alt-Space", "\x1b ", {0x3920}},
        {"Alt-Ctrl-A has no code", "\x1b\x01", {}},
        {"Alt + UTF-8 letter has no code", "\x1b\xc3\xa9x", {0x2D78}},
        {"Escape, Escape then Alt-x", "\x1b\x1b\x1bx", {0x011B, 0x011B, 0x2D00}},
    };
    for (const auto &c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
}

// Different terminals name the same key differently, and the spellings must meet in one code: Home
// arrives as ESC [ H, ESC O H, ESC [ 1 ~ or ESC [ 7 ~ and is 0x4700 each time. The application
// keypad keeps its character, so keypad 0 is 0x5230, the scan of Ins with '0' below it.
TEST(KeyDecoder, SpecialKeysOfEveryTerminal) {
    const Case cases[] = {
        {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
        {"F1-F5 Linux console", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
         {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00}},
        {"F1-F4 PuTTY/rxvt", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
        {"F5-F10", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
         {0x3F00, 0x4000, 0x4100, 0x4200, 0x4300, 0x4400}},
        {"F11 F12", "\x1b[23~\x1b[24~", {0x8500, 0x8600}},
        {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {0x4800, 0x5000, 0x4D00, 0x4B00}},
        {"arrows application mode", "\x1bOA\x1bOB\x1bOC\x1bOD", {0x4800, 0x5000, 0x4D00, 0x4B00}},
        {"Home End xterm", "\x1b[H\x1b[F\x1bOH\x1bOF", {0x4700, 0x4F00, 0x4700, 0x4F00}},
        {"Home End vt", "\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {0x4700, 0x4F00, 0x4700, 0x4F00}},
        {"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {0x5200, 0x5300, 0x4900, 0x5100}},
        {"Shift-Tab", "\x1b[Z", {0x0F00}},
        {"BBS terminal End PgUp PgDn Ins", "\x1b[K\x1b[V\x1b[U\x1b[@",
         {0x4F00, 0x4900, 0x5100, 0x5200}},
        {"keypad application mode", "\x1bOp\x1bOy\x1bOM\x1bOk", {0x5230, 0x4939, 0x1C0D, 0x4E2B}},
    };
    for (const auto &c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
}

// The modifier parameter is 1 plus a bit sum of Shift 1, Alt 2 and Ctrl 4. So 5 is Ctrl, and 7 is
// 1 + 2 + 4, Ctrl with Alt, where Alt wins: F1 gives 0x6800, not 0x5E00.
TEST(KeyDecoder, Modifiers) {
    const Case cases[] = {
        {"Shift-F1 xterm", "\x1b[1;2P", {0x5400}},
        {"Ctrl-F1", "\x1b[1;5P", {0x5E00}},
        {"Alt-F1", "\x1b[1;3P", {0x6800}},
        {"Shift-F1 old xterm", "\x1bO2P", {0x5400}},
        {"Shift-F5", "\x1b[15;2~", {0x5800}},
        {"Alt-F10", "\x1b[21;3~", {0x7100}},
        {"Ctrl-F12", "\x1b[24;5~", {0x8A00}},
        {"Shift-F11 Alt-F12", "\x1b[23;2~\x1b[24;3~", {0x8700, 0x8C00}},
        {"Ctrl-Alt-F1 counts as Alt", "\x1b[1;7P", {0x6800}},
        {"Ctrl-Left Ctrl-Right", "\x1b[1;5D\x1b[1;5C", {0x7300, 0x7400}},
        {"Alt-Up Alt-Down", "\x1b[1;3A\x1b[1;3B", {0x9800, 0xA000}},
        {"Shift-Up is Up", "\x1b[1;2A", {0x4800}},
        {"Ctrl-Home Ctrl-End", "\x1b[1;5H\x1b[1;5F", {0x7700, 0x7500}},
        {"Ctrl-PgUp Ctrl-PgDn", "\x1b[5;5~\x1b[6;5~", {0x8400, 0x7600}},
        {"Alt-Del Ctrl-Ins", "\x1b[3;3~\x1b[2;5~", {0xA300, 0x9200}},
        {"Linux console Shift-F3..F10", "\x1b[25~\x1b[26~\x1b[28~\x1b[29~\x1b[31~\x1b[34~",
         {0x5600, 0x5700, 0x5800, 0x5900, 0x5A00, 0x5D00}},
    };
    for (const auto &c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
}

// A character outside ASCII has no scan code, so the high byte is 0. What CP437 lacks, and a
// malformed byte, turn into 0x353F, the same code as a typed question mark.
TEST(KeyDecoder, Utf8TextBecomesCp437) {
    const Case cases[] = {
        {"e acute", "é", {0x0082}},
        {"u umlaut then a", "üa", {0x0081, 0x1E61}},
        {"box drawing", "╬", {0x00CE}},
        {"not in CP437", "€", {0x353F}},
        {"malformed", "\xff", {0x353F}},
    };
    for (const auto &c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
}

// The x after most sequences marks where swallowing must stop: if its code is missing the decoder
// ate too much, and if more appears it let part of the sequence through. A CR inside a sequence
// ends it and still counts as Enter.
TEST(KeyDecoder, UnknownAndBrokenSequencesAreSwallowed) {
    const Case cases[] = {
        {"unknown CSI", "\x1b[99~x", {0x2D78}},
        {"unknown final", "\x1b[5qx", {0x2D78}},
        {"private parameters", "\x1b[?1;2cx", {0x2D78}},
        {"focus event", "\x1b[Ix", {0x2D78}},
        {"unknown SS3", "\x1bOzx", {0x2D78}},
        {"bad Linux F-key", "\x1b[[Zx", {0x2D78}},
        {"control byte breaks a sequence", "\x1b[1;\rx", {0x1C0D, 0x2D78}},
        {"ESC restarts a sequence", "\x1b[1\x1b[A", {0x4800}},
    };
    for (const auto &c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoder, OverlongSequenceIsDiscardedUpToItsEnd) {
    // A hundred parameter digits, then the final byte; none of the digits may surface as typed
    // text.
    std::string garbage = "\x1b[" + std::string(100, '1') + "~";
    EXPECT_EQ(decode(garbage + "a"), Keys({0x1E61}));
    // Exactly kMaxSequence digits after ESC [, to try the edge of the limit: the ~ must still be
    // taken as the end and the a delivered.
    EXPECT_EQ(decode("\x1b[" + std::string(KeyDecoder::kMaxSequence, '1') + "~a"), Keys({0x1E61}));
}

// With a 50 ms timeout and ESC fed at 1000, the deadline is 1050: at 1030 there are 20 ms left,
// and at 1049 nothing may come out yet.
TEST(KeyDecoder, LoneEscapeWaitsForItsTimeout) {
    KeyDecoder d(50);
    d.feed("\x1b", 1000);
    EXPECT_FALSE(d.has_key());
    EXPECT_EQ(d.timeout_ms(1000), 50);
    EXPECT_EQ(d.timeout_ms(1030), 20);
    d.expire(1049);
    EXPECT_FALSE(d.has_key());
    // The deadline itself counts as expired.
    d.expire(1050);
    ASSERT_TRUE(d.has_key());
    EXPECT_EQ(d.take_key(), 0x011B);
    // Nothing is pending any more, and -1 says so; poll() takes the same value as a wait without
    // limit.
    EXPECT_EQ(d.timeout_ms(1050), -1);
}

TEST(KeyDecoder, SequenceSplitAcrossReadsWithinTheTimeout) {
    KeyDecoder d(50);
    d.feed("\x1b", 0);
    d.expire(20);
    d.feed("[", 20);
    d.expire(40);
    d.feed("1;5", 40);
    // This is 80 ms after the ESC but 40 ms after "1;5", so a timeout counted from the first byte
    // would break the sequence here.
    d.expire(80);  // still within 50 ms of the last byte
    d.feed("D", 80);
    ASSERT_TRUE(d.has_key());
    EXPECT_EQ(d.take_key(), 0x7300);
    EXPECT_FALSE(d.has_key());
}

// ESC [ and ESC O are also what Alt-[ and Alt-O send, so silence turns them into those keys. ESC [
// 1 ; can't be a whole key and yields nothing.
TEST(KeyDecoder, IncompletePrefixesSettleOnTimeout) {
    EXPECT_EQ(decode_then_wait("\x1b"), Keys({0x011B}));
    EXPECT_EQ(decode_then_wait("\x1b["), Keys({0x1A00}));  // Alt-[
    EXPECT_EQ(decode_then_wait("\x1bO"), Keys({0x1800}));  // Alt-O
    EXPECT_EQ(decode_then_wait("\x1b[1;"), Keys({}));      // a broken sequence
    EXPECT_EQ(decode("\x1b"), Keys({}));                    // no time passed: still pending
}

TEST(KeyDecoder, QueueIsBoundedAndResetClearsIt) {
    KeyDecoder d;
    // Ten more than fit; the surplus is dropped instead of growing the queue.
    d.feed(std::string(KeyDecoder::kMaxQueued + 10, 'a'), 0);
    EXPECT_EQ(d.queued(), KeyDecoder::kMaxQueued);
    // Leaves a half-read sequence behind the full queue, so reset() has two kinds of state to
    // clear.
    d.feed("\x1b[", 0);
    d.reset();
    EXPECT_FALSE(d.has_key());
    // Taking from an empty queue gives 0 and is allowed.
    EXPECT_EQ(d.take_key(), 0);
    // Had ESC [ survived the reset, this A would complete the Up key, 0x4800, instead of giving
    // 0x1E41.
    d.feed("A", 0);  // the half sequence is gone too
    EXPECT_EQ(d.take_key(), 0x1E41);
}

// ------------------------------------------------------------ the caller

// Reads from the caller's line, each at its own time (ms).
struct Read {
    // Used for both expire() and feed(), so the reads of a list must be in ascending order.
    int64_t at;
    std::string bytes;
};

// Everything the caller's decoder makes of `reads`, then of a long pause.
Keys caller_keys(const std::vector<Read> &reads) {
    KeyDecoder d = KeyDecoder::for_caller();
    Keys out;
    auto take = [&] {
        while (d.has_key()) out.push_back(d.take_key());
    };
    for (const auto &r : reads) {
        // Time is moved up to this read before its bytes go in, as a loop polling with a timeout
        // would do. An ESC at 0 followed by q at 1000 is thereby settled as Escape, 0x011B, before
        // the q arrives.
        d.expire(r.at);
        take();
        d.feed(r.bytes, r.at);
        take();
    }
    // The long pause settles what the last read left undecided; the check for an empty list keeps
    // back() from being called on it.
    d.expire(reads.empty() ? 0 : reads.back().at + 10000);
    take();
    return out;
}
Keys caller_keys(const std::string &bytes) { return caller_keys({{0, bytes}}); }

constexpr uint16_t kEnter = 0x1C0D, kUp = 0x4800, kLeft = 0x4B00, kF1 = 0x3B00, kDel = 0x5300;
uint16_t ch(uint8_t c) { return c; }   // a CP437 character above 127 (scan 0)

// DoorWay sends a special key as NUL plus its scan code, so the second byte must not be read as
// text: NUL K is Left because 'K' is 0x4B. The explicit lengths keep the embedded NULs in the
// strings.
TEST(CallerKeys, BackspaceCursorKeysAndDoorWay) {
    const Case cases[] = {
        {"DEL is Backspace", "x\x7f", {0x2D78, 0x0E08}},
        {"BS too", "\b", {0x0E08}},
        {"ANSI cursor key", "\x1b[A", {kUp}},
        {"application cursor key", "\x1bOA", {kUp}},
        {"VT function key", "\x1bOP", {kF1}},
        {"editing key", "\x1b[3~", {kDel}},
        {"BBS terminal's End", "\x1b[K", {0x4F00}},
        {"DoorWay Up and F1", std::string("\0\x48\0\x3b", 4), {kUp, kF1}},
        {"DoorWay scan of a letter's value", std::string("\0K", 2), {kLeft}},
    };
    for (const auto &c : cases) EXPECT_EQ(caller_keys(c.bytes), c.keys) << c.what;
    // A cursor-position report a terminal sends unasked: no character of it
    // comes through as text.
    Keys report = caller_keys("\x1b[12;40R" "a");
    // Also guards the back() below.
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.back(), 0x1E61);
    // Codes before the final a are tolerated as long as their low byte is 0. Writing i + 1 <
    // size() avoids subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < report.size(); ++i) EXPECT_EQ(report[i] & 0xFF, 0) << i;
}

TEST(CallerKeys, LineEndsAreOneEnterEach) {
    struct TimedCase {
        const char *what;
        std::vector<Read> reads;
        Keys keys;
    };
    // An LF is folded into the CR before it if it comes soon: at 100 ms it vanishes, at 2000 ms it
    // is a second Enter. The order matters, so LF CR gives two. In "\r\0\x48" the NUL goes with
    // the CR, which leaves 0x48 to be the letter H, 0x2348.
    const TimedCase cases[] = {
        {"lone CR", {{0, "a\rb"}}, {0x1E61, kEnter, 0x3062}},
        {"lone LF", {{0, "a\nb"}}, {0x1E61, kEnter, 0x3062}},
        {"CR LF", {{0, "a\r\nb"}}, {0x1E61, kEnter, 0x3062}},
        {"CR LF split across reads", {{0, "a\r"}, {100, "\nb"}}, {0x1E61, kEnter, 0x3062}},
        {"LF long after CR is an Enter of its own", {{0, "\r"}, {2000, "\n"}}, {kEnter, kEnter}},
        // A NUL that comes with a CR is telnet's CR NUL, never a DoorWay key.
        {"a NUL right after CR is the CR's", {{0, std::string("\r\0\x48", 3)}}, {kEnter, 0x2348}},
        {"DoorWay key a while after Enter", {{0, "\r"}, {1000, std::string("\0\x48", 2)}}, {kEnter, kUp}},
        {"LF CR is two", {{0, "\n\r"}}, {kEnter, kEnter}},
        {"CR CR is two", {{0, "\r\r\n"}}, {kEnter, kEnter}},
        {"empty lines", {{0, "\r\n\r\n"}}, {kEnter, kEnter}},
        {"ESC split across reads within the timeout", {{0, "a\x1b"}, {100, "["}, {200, "Db"}},
         {0x1E61, kLeft, 0x3062}},
        {"lone ESC once the timeout passed", {{0, "\x1b"}, {1000, "q"}}, {0x011B, 0x1071}},
        {"lone NUL is Ctrl-@", {{0, std::string("\0", 1)}}, {0x0300}},
        {"DoorWay pair split across reads", {{0, std::string("\0", 1)}, {100, "\x48"}}, {kUp}},
    };
    for (const auto &c : cases) EXPECT_EQ(caller_keys(c.reads), c.keys) << c.what;
}

// No byte the caller types is lost to an Escape that went before it or to
// the NUL of a CR NUL; the sysop's terminal keeps its Alt keys.
TEST(CallerKeys, NoCharacterLostToEscapeOrCrNul) {
    // The same reads go through both set-ups, with a separate expected list for each.
    struct TimedCase {
        const char *what;
        std::vector<Read> reads;
        Keys caller, console;
    };
    const uint16_t kBang = 0x0221, kH = 0x2348, kx = 0x2D78, kO = 0x184F, kBracket = 0x1A5B;
    // For "\x1b!" the caller's decoder gives up the Escape and keeps the "!", while the console
    // makes it Alt-1's code, 0x7800. After CR NUL NUL 0x48 the caller's first NUL belongs to the
    // CR and the second opens a DoorWay pair, giving Up; the console, which knows no such pairs,
    // reports two Ctrl-@ and an H.
    const TimedCase cases[] = {
        {"Escape + \"!\"", {{0, "hi\x1b!"}}, {0x2368, 0x1769, kBang}, {0x2368, 0x1769, 0x7800}},
        {"Escape + \"!\" after the timeout", {{0, "\x1b"}, {1000, "!"}}, {0x011B, kBang}, {0x011B, kBang}},
        {"Escape + a letter", {{0, "\x1bx"}}, {kx}, {0x2D00}},
        {"Escape + CP437 e acute", {{0, "\x1b\x82" "x"}}, {ch(0x82), kx}, {kx}},
        {"Escape + UTF-8 e acute", {{0, "\x1b\xC3\xA9" "x"}}, {ch(0x82), kx}, {kx}},
        {"Escape + Enter", {{0, "\x1b\r"}}, {kEnter}, {0x1C00}},
        {"Escape + DEL", {{0, "\x1b\x7f"}}, {0x0E08}, {0x0E00}},
        {"Escape + a DoorWay key", {{0, std::string("\x1b\0\x48", 3)}}, {kUp}, {kH}},
        {"Escape, then [ alone", {{0, "\x1b["}, {1000, "x"}}, {kBracket, kx}, {0x1A00, kx}},
        {"Escape, then O alone", {{0, "\x1bO"}, {1000, "x"}}, {kO, kx}, {0x1800, kx}},
        {"Escape + Escape + \"!\"", {{0, "\x1b\x1b!"}}, {0x011B, kBang}, {0x011B, 0x7800}},
        {"Escape + a cursor key is the key", {{0, "\x1b[A"}}, {kUp}, {kUp}},
        {"CR NUL x", {{0, std::string("\r\0x", 3)}}, {kEnter, kx}, {kEnter, 0x0300, kx}},
        {"CR NUL in two reads", {{0, "\r"}, {100, std::string("\0x", 2)}}, {kEnter, kx}, {kEnter, 0x0300, kx}},
        {"CR LF", {{0, "\r\nx"}}, {kEnter, kx}, {kEnter, 0x1C0A, kx}},
        {"a DoorWay key after CR NUL", {{0, std::string("\r\0\0\x48" "x", 5)}}, {kEnter, kUp, kx},
         {kEnter, 0x0300, 0x0300, kH, kx}},
        {"CR NUL NUL alone is Enter, Ctrl-@", {{0, std::string("\r\0\0", 3)}}, {kEnter, 0x0300},
         {kEnter, 0x0300, 0x0300}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(caller_keys(c.reads), c.caller) << "caller: " << c.what;
        // The default constructor gives the sysop's set-up. Its keys are collected after the last
        // read, which works because these cases are far too short to need draining in between.
        KeyDecoder console;
        Keys got;
        for (const auto &r : c.reads) {
            console.expire(r.at);
            console.feed(r.bytes, r.at);
        }
        console.expire(c.reads.back().at + 10000);
        while (console.has_key()) got.push_back(console.take_key());
        EXPECT_EQ(got, c.console) << "console: " << c.what;
    }
}

// Bytes that form no valid UTF-8 character come out one by one as CP437, and the byte that broke
// the sequence is still decoded for itself: E2 94 x gives 0xE2, 0x94 and x. Overlong forms and
// surrogates count as invalid too.
TEST(CallerKeys, Utf8WhereValidCp437Otherwise) {
    const Case cases[] = {
        {"two bytes", "caf\xC3\xA9", {0x2E63, 0x1E61, 0x2166, ch(0x82)}},
        {"three bytes", "\xE2\x94\x82", {ch(0xB3)}},
        {"not in CP437", "\xE2\x82\xAC" "\xF0\x9F\x98\x80", {0x353F, 0x353F}},
        {"a replacement character sent as such", "\xEF\xBF\xBD", {0x353F}},
        {"CP437 bytes that are no UTF-8", "\x82\xB0\xFF", {ch(0x82), ch(0xB0), ch(0xFF)}},
        {"lead byte cut short by ASCII", "\xC3" "a", {ch(0xC3), 0x1E61}},
        {"lead byte cut short by a lead byte", "\xC3\xE2\x94\x82", {ch(0xC3), ch(0xB3)}},
        {"three-byte sequence cut short", "\xE2\x94x", {ch(0xE2), ch(0x94), 0x2D78}},
        {"overlong form", "\xC0\xAF", {ch(0xC0), ch(0xAF)}},
        {"overlong three-byte form", "\xE0\x80\x80", {ch(0xE0), ch(0x80), ch(0x80)}},
        {"surrogate", "\xED\xA0\x80", {ch(0xED), ch(0xA0), ch(0x80)}},
        {"lead byte alone, settled by the timeout", "\xC3", {ch(0xC3)}},
        {"ESC cuts a character short", "\xC3\x1b[A", {ch(0xC3), kUp}},
        {"CR cuts a character short", "\xE2\r\n", {ch(0xE2), kEnter}},
    };
    for (const auto &c : cases) EXPECT_EQ(caller_keys(c.bytes), c.keys) << c.what;
}

TEST(CallerKeys, EveryHighByteTheWayEitherTerminalSendsIt) {
    // The counter is an int because a uint8_t would wrap from 0xFF to 0 and never end the loop.
    for (int b = 0x80; b <= 0xFF; ++b) {
        std::string cp437(1, static_cast<char>(b));
        std::string utf8 = cp437_to_utf8(cp437);
        // At least two bytes are needed for the split below to leave something in both reads.
        ASSERT_GE(utf8.size(), 2u) << b;
        // A UTF-8 terminal sends the character, split anywhere.
        EXPECT_EQ(caller_keys(utf8), Keys({ch(static_cast<uint8_t>(b))})) << b;
        // The 100 ms gap must stay under the caller's timeout, or the lead byte would settle as a
        // CP437 character of its own.
        EXPECT_EQ(caller_keys({{0, utf8.substr(0, 1)}, {100, utf8.substr(1)}}),
                  Keys({ch(static_cast<uint8_t>(b))}))
            << b;
        // A CP437 terminal sends the byte itself, followed by a letter or by nothing.
        EXPECT_EQ(caller_keys(cp437 + "a"), Keys({ch(static_cast<uint8_t>(b)), 0x1E61})) << b;
        // With nothing after it, a byte that could start a UTF-8 character is released by the long
        // pause in caller_keys().
        EXPECT_EQ(caller_keys(cp437), Keys({ch(static_cast<uint8_t>(b))})) << b;
    }
}

TEST(CallerKeys, HalfReadSequencesSettleOnTheCallersTimeout) {
    KeyDecoder d = KeyDecoder::for_caller();
    d.feed("\xC3", 1000);
    EXPECT_EQ(d.timeout_ms(1000), KeyDecoder::kCallerTimeoutMs);
    // One millisecond short of the deadline, the lead byte must still be held back, since its
    // continuation may yet come.
    d.expire(1000 + KeyDecoder::kCallerTimeoutMs - 1);
    EXPECT_FALSE(d.has_key());
    d.expire(1000 + KeyDecoder::kCallerTimeoutMs);
    EXPECT_EQ(d.take_key(), ch(0xC3));
    EXPECT_EQ(d.timeout_ms(2000), -1);
    // The sysop's terminal is UTF-8: a lead byte waits for its character.
    KeyDecoder console;
    console.feed("\xC3", 0);
    // No deadline is set although a byte is outstanding, in contrast to the caller's decoder,
    // which falls back to CP437 when time runs out.
    EXPECT_EQ(console.timeout_ms(0), -1);
}

}  // namespace
