#include "kit/line/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

// Feeds each piece as its own read; returns the keys of all of them.
std::string feed(TelnetFilter &t, const std::vector<std::string> &pieces) {
    std::string keys;
    for (const auto &p : pieces) keys += t.input(p);
    return keys;
}

struct Vector {
    const char *name;
    std::vector<std::string> reads;
    std::string keys;
    std::string replies;
};

TEST(Telnet, ReferenceVectors) {
    const Vector cases[] = {
        {"doubled IAC is one data byte", {B({0x61, 0xFF, 0xFF, 0x62})}, B({0x61, 0xFF, 0x62}), ""},
        // Line ends pass to the key decoder as they are, NVT's CR NUL too:
        // the decoder makes it one Enter.
        {"CR LF passes", {B({0x0D, 0x0A, 0x61})}, "\r\na", ""},
        {"CR NUL split over two reads", {B({0x0D}), B({0x00, 0x61})}, B({0x0D, 0x00, 0x61}), ""},
        {"CR IAC IAC NUL: the NUL is data", {B({0x0D, 0xFF, 0xFF, 0x00})}, B({0x0D, 0xFF, 0x00}), ""},
        {"lone LF passes", {"a\nb"}, "a\nb", ""},
        {"lone CR passes", {"a\rb"}, "a\rb", ""},
        {"WILL ECHO refused", {B({0xFF, 0xFB, 0x01})}, "", B({0xFF, 0xFE, 0x01})},
        {"DO TERMINAL-TYPE refused", {B({0xFF, 0xFD, 0x18})}, "", B({0xFF, 0xFC, 0x18})},
        {"NOP and GA dropped", {B({0xFF, 0xF1, 0xFF, 0xF9, 0x41})}, "A", ""},
        {"other commands dropped", {B({0xFF, 0xF6, 0xFF, 0xF4, 0xFF, 0xF3, 0xFF, 0xF2, 0xFF, 0xF5,
                                       0xFF, 0xF8, 0xFF, 0xF0, 0xFF, 0x10, 'x'})},
         "x", ""},
        {"erase character is Backspace", {B({'a', 0xFF, 0xF7})}, "a\b", ""},
        {"WILL SGA accepted", {B({0xFF, 0xFB, 0x03})}, "", B({0xFF, 0xFD, 0x03})},
        {"WILL NAWS accepted", {B({0xFF, 0xFB, 0x1F})}, "", B({0xFF, 0xFD, 0x1F})},
        {"WILL LINEMODE refused", {B({0xFF, 0xFB, 0x22})}, "", B({0xFF, 0xFE, 0x22})},
        {"DO ECHO accepted", {B({0xFF, 0xFD, 0x01})}, "", B({0xFF, 0xFB, 0x01})},
        {"DONT and WONT for options that are off: no reply",
         {B({0xFF, 0xFE, 0x01, 0xFF, 0xFC, 0x03, 0xFF, 0xFE, 0x18})}, "", ""},
        {"sub-negotiation stripped", {B({'a', 0xFF, 0xFA, 0x27, 1, 2, 3, 0xFF, 0xF0, 'b'})}, "ab", ""},
    };
    for (const auto &c : cases) {
        TelnetFilter t;
        EXPECT_EQ(feed(t, c.reads), c.keys) << c.name;
        EXPECT_EQ(t.take_replies(), c.replies) << c.name;
    }
}

TEST(Telnet, EveryCommandSurvivesAnySplit) {
    // Data, a negotiation, NAWS with a doubled FF, CR NUL, IAC IAC: cut at
    // every point in two reads the result must not change.
    std::string in = B({'h', 0xFF, 0xFB, 0x03, 'i', 0xFF, 0xFA, 0x1F, 0x00, 0xFF, 0xFF, 0x00, 0x19,
                        0xFF, 0xF0, 0x0D, 0x00, 0xFF, 0xFF, '!'});
    std::string want_keys = B({'h', 'i', '\r', 0x00, 0xFF, '!'});
    for (size_t cut = 0; cut <= in.size(); ++cut) {
        TelnetFilter t;
        std::string keys = feed(t, {in.substr(0, cut), in.substr(cut)});
        EXPECT_EQ(keys, want_keys) << "cut at " << cut;
        EXPECT_EQ(t.take_replies(), B({0xFF, 0xFD, 0x03})) << "cut at " << cut;
        EXPECT_EQ(t.window_cols(), 255) << "cut at " << cut;
        EXPECT_EQ(t.window_rows(), 25) << "cut at " << cut;
    }
    // And byte by byte.
    TelnetFilter t;
    std::vector<std::string> bytes;
    for (char c : in) bytes.emplace_back(1, c);
    EXPECT_EQ(feed(t, bytes), want_keys);
}

TEST(Telnet, WindowSizeAndTerminalType) {
    TelnetFilter t;
    t.input(B({0xFF, 0xFA, 0x1F, 0x00, 0x50, 0x00, 0x19, 0xFF, 0xF0}));
    EXPECT_EQ(t.window_cols(), 80);
    EXPECT_EQ(t.window_rows(), 25);
    t.input(B({0xFF, 0xFA, 0x1F, 0x00, 0x84, 0x00, 0x2B, 0xFF, 0xF0}));   // resized
    EXPECT_EQ(t.window_cols(), 132);
    EXPECT_EQ(t.window_rows(), 43);
    std::string tt = B({0xFF, 0xFA, 0x18, 0x00}) + "SyncTERM" + B({0xFF, 0xF0});
    EXPECT_EQ(t.input(tt), "");
    EXPECT_EQ(t.terminal_type(), "SyncTERM");
}

TEST(Telnet, OversizedSubnegotiationIsSkippedUntilItsEnd) {
    TelnetFilter t;
    std::string in = B({0xFF, 0xFA, 0x1F});
    in += std::string(TelnetFilter::kMaxSubneg * 4, 'x');
    in += B({0xFF, 0xFF});   // an escaped FF beyond the cap
    in += B({0xFF, 0xF0}) + "ok";
    EXPECT_EQ(t.input(in), "ok");
    EXPECT_EQ(t.window_cols(), 0);   // the cut-off data is not parsed
    EXPECT_EQ(t.input("more"), "more");
}

TEST(Telnet, SubnegotiationWithoutEndDoesNotSwallowLaterInput) {
    // A broken client never sends IAC SE; its next command ends the
    // sub-negotiation, and typing goes on.
    TelnetFilter t;
    EXPECT_EQ(t.input(B({0xFF, 0xFA, 0x18, 0x00, 'v', 't', 0xFF, 0xF1, 'h', 'i'})), "hi");
    EXPECT_EQ(t.terminal_type(), "vt");
    EXPECT_EQ(t.input(B({0xFF, 0xFA, 0x27, 1, 0xFF, 0xFB, 0x03, 'z'})), "z");
    EXPECT_EQ(t.take_replies(), B({0xFF, 0xFD, 0x03}));
}

TEST(Telnet, NoReplyLoops) {
    TelnetFilter t;
    // Repeated requests for a state we are already in: answered once only.
    t.input(B({0xFF, 0xFD, 0x01}));
    EXPECT_EQ(t.take_replies(), B({0xFF, 0xFB, 0x01}));
    t.input(B({0xFF, 0xFD, 0x01, 0xFF, 0xFD, 0x01}));
    EXPECT_EQ(t.take_replies(), "");
    // Refusals go out once, however often the caller asks.
    t.input(B({0xFF, 0xFB, 0x01, 0xFF, 0xFB, 0x01, 0xFF, 0xFD, 0x18, 0xFF, 0xFD, 0x18}));
    EXPECT_EQ(t.take_replies(), B({0xFF, 0xFE, 0x01, 0xFF, 0xFC, 0x18}));
    // Turning an enabled option off is answered once; the echo of our own
    // answer is not answered again.
    t.input(B({0xFF, 0xFE, 0x01}));
    EXPECT_EQ(t.take_replies(), B({0xFF, 0xFC, 0x01}));
    EXPECT_FALSE(t.us_enabled(telnet::OPT_ECHO));
    t.input(B({0xFF, 0xFE, 0x01}));
    EXPECT_EQ(t.take_replies(), "");
}

TEST(Telnet, TwoFiltersTalkingToEachOtherFallSilent) {
    // Both sides run the same rules; whatever one says, the exchange ends.
    TelnetFilter a, b;
    a.announce();
    std::string wire = a.take_replies();
    wire += B({0xFF, 0xFB, 0x01, 0xFF, 0xFD, 0x18, 0xFF, 0xFB, 0x1F, 0xFF, 0xFE, 0x03});
    int rounds = 0;
    while (!wire.empty() && rounds < 20) {
        b.input(wire);
        wire = b.take_replies();
        a.input(wire);
        wire = a.take_replies();
        ++rounds;
    }
    EXPECT_TRUE(wire.empty());
    EXPECT_LT(rounds, 5);
}

TEST(Telnet, AnnounceAndConfirmations) {
    TelnetFilter t;
    t.announce();
    EXPECT_EQ(t.take_replies(), B({0xFF, 0xFB, 0x01, 0xFF, 0xFB, 0x03}));
    // DO answers confirm our offer: no reply, the options are on.
    t.input(B({0xFF, 0xFD, 0x01, 0xFF, 0xFD, 0x03}));
    EXPECT_EQ(t.take_replies(), "");
    EXPECT_TRUE(t.us_enabled(telnet::OPT_ECHO));
    EXPECT_TRUE(t.us_enabled(telnet::OPT_SGA));
    // Announcing again changes nothing.
    t.announce();
    EXPECT_EQ(t.take_replies(), "");

    // A caller that refuses: the option stays off, still no reply.
    TelnetFilter r;
    r.announce();
    r.take_replies();
    r.input(B({0xFF, 0xFE, 0x01}));
    EXPECT_EQ(r.take_replies(), "");
    EXPECT_FALSE(r.us_enabled(telnet::OPT_ECHO));
}

TEST(Telnet, NulAfterCrIsDataOnceTheCallerSendsBinary) {
    // DoorWay keys start with NUL; in binary mode they must survive a CR (in
    // NVT mode too: which NUL is the CR's is the key decoder's to tell).
    TelnetFilter t;
    t.input(B({0xFF, 0xFB, 0x00}));
    EXPECT_EQ(t.take_replies(), B({0xFF, 0xFD, 0x00}));
    EXPECT_EQ(t.input(B({0x0D, 0x00, 0x48})), B({0x0D, 0x00, 0x48}));
    EXPECT_EQ(t.input(B({0x0D, 0x0A})), "\r\n");
}

TEST(Telnet, OutputDoublesEveryIac) {
    EXPECT_EQ(TelnetFilter::escape(B({'a', 0xFF, 'b'})), B({'a', 0xFF, 0xFF, 'b'}));
    EXPECT_EQ(TelnetFilter::escape(B({0xFF, 0xFF})), B({0xFF, 0xFF, 0xFF, 0xFF}));
    // An AVATAR repeat of 255 characters: the count byte is doubled too.
    EXPECT_EQ(TelnetFilter::escape(B({0x19, 'x', 0xFF})), B({0x19, 'x', 0xFF, 0xFF}));
    EXPECT_EQ(TelnetFilter::escape("plain\r\n"), "plain\r\n");
    // Round trip through the reading side.
    TelnetFilter t;
    std::string all;
    for (int i = 1; i < 256; ++i)
        if (i != '\r' && i != '\n') all.push_back(static_cast<char>(i));
    EXPECT_EQ(t.input(TelnetFilter::escape(all)), all);
}

}  // namespace
