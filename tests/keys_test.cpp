#include "pc/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Everything the decoder makes of `bytes` arriving at once, with no time
// passing (a lone ESC at the end stays pending).
std::vector<uint16_t> decode(const std::string &bytes) {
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
    d.expire(1000);
    std::vector<uint16_t> out;
    while (d.has_key()) out.push_back(d.take_key());
    return out;
}

using Keys = std::vector<uint16_t>;

struct Case {
    const char *what;
    std::string bytes;
    Keys keys;
};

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
    std::string garbage = "\x1b[" + std::string(100, '1') + "~";
    EXPECT_EQ(decode(garbage + "a"), Keys({0x1E61}));
    EXPECT_EQ(decode("\x1b[" + std::string(KeyDecoder::kMaxSequence, '1') + "~a"), Keys({0x1E61}));
}

TEST(KeyDecoder, LoneEscapeWaitsForItsTimeout) {
    KeyDecoder d(50);
    d.feed("\x1b", 1000);
    EXPECT_FALSE(d.has_key());
    EXPECT_EQ(d.timeout_ms(1000), 50);
    EXPECT_EQ(d.timeout_ms(1030), 20);
    d.expire(1049);
    EXPECT_FALSE(d.has_key());
    d.expire(1050);
    ASSERT_TRUE(d.has_key());
    EXPECT_EQ(d.take_key(), 0x011B);
    EXPECT_EQ(d.timeout_ms(1050), -1);
}

TEST(KeyDecoder, SequenceSplitAcrossReadsWithinTheTimeout) {
    KeyDecoder d(50);
    d.feed("\x1b", 0);
    d.expire(20);
    d.feed("[", 20);
    d.expire(40);
    d.feed("1;5", 40);
    d.expire(80);  // still within 50 ms of the last byte
    d.feed("D", 80);
    ASSERT_TRUE(d.has_key());
    EXPECT_EQ(d.take_key(), 0x7300);
    EXPECT_FALSE(d.has_key());
}

TEST(KeyDecoder, IncompletePrefixesSettleOnTimeout) {
    EXPECT_EQ(decode_then_wait("\x1b"), Keys({0x011B}));
    EXPECT_EQ(decode_then_wait("\x1b["), Keys({0x1A00}));  // Alt-[
    EXPECT_EQ(decode_then_wait("\x1bO"), Keys({0x1800}));  // Alt-O
    EXPECT_EQ(decode_then_wait("\x1b[1;"), Keys({}));      // a broken sequence
    EXPECT_EQ(decode("\x1b"), Keys({}));                    // no time passed: still pending
}

TEST(KeyDecoder, QueueIsBoundedAndResetClearsIt) {
    KeyDecoder d;
    d.feed(std::string(KeyDecoder::kMaxQueued + 10, 'a'), 0);
    EXPECT_EQ(d.queued(), KeyDecoder::kMaxQueued);
    d.feed("\x1b[", 0);
    d.reset();
    EXPECT_FALSE(d.has_key());
    EXPECT_EQ(d.take_key(), 0);
    d.feed("A", 0);  // the half sequence is gone too
    EXPECT_EQ(d.take_key(), 0x1E41);
}

}  // namespace
