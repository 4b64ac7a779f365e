// The page's keys as the door's console decoder reads them: each name one
// key, at once (no timeout to wait for), and nothing the page can send
// decodes as the shell key.
#include "sysop/web/web_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/keys.h"

namespace {

using Keys = std::vector<uint16_t>;

// What the door's console decoder makes of `bytes` coming in one read, no
// time passing (so nothing waits on a timeout).
Keys decode(const std::string &bytes) {
    KeyDecoder d(KeySource::Console, KeyDecoder::kEscapeTimeoutMs);
    d.feed(bytes, 0);
    Keys out;
    while (d.has_key()) out.push_back(d.take_key());
    if (d.timeout_ms(0) != -1) out.push_back(0xFFFF);  // something left half read
    return out;
}

constexpr uint16_t kAltJ = 0x2400;

const char *const kNames[] = {"Escape", "Enter", "Backspace", "Tab", "Up", "Down", "Left", "Right",
                              "Home", "End", "Delete", "PageUp", "PageDown", "F1", "F2", "F3", "F4",
                              "F5", "F6", "F7", "F8", "F9", "F10", "Alt-H", "Alt-L", "Alt-K", "Alt-D"};

TEST(WebKeys, EachNameIsItsKeyAtOnce) {
    struct Case {
        const char *name;
        uint16_t key;
    };
    const Case cases[] = {
        {"Escape", 0x011B}, {"Enter", 0x1C0D},   {"Backspace", 0x0E08}, {"Tab", 0x0F09},
        {"Up", 0x4800},     {"Down", 0x5000},    {"Left", 0x4B00},      {"Right", 0x4D00},
        {"Home", 0x4700},   {"End", 0x4F00},     {"Delete", 0x5300},    {"PageUp", 0x4900},
        {"PageDown", 0x5100}, {"F1", 0x3B00},    {"F4", 0x3E00},        {"F5", 0x3F00},
        {"F9", 0x4300},     {"F10", 0x4400},     {"Alt-H", 0x2300},     {"Alt-L", 0x2600},
        {"Alt-K", 0x2500},  {"Alt-D", 0x2000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(std::string(web_key_bytes(c.name))), Keys{c.key});
    }
    for (int n = 1; n <= 10; ++n) {
        std::string name = "F" + std::to_string(n);
        EXPECT_EQ(decode(std::string(web_key_bytes(name))), Keys{static_cast<uint16_t>((0x3A + n) << 8)})
            << name;
    }
}

TEST(WebKeys, UnknownNamesAreNothing) {
    for (const char *name : {"", "Alt-J", "Alt-j", "F11", "F0", "escape", "Esc", "Ctrl-C", "Escape ",
                             "Insert"})
        EXPECT_TRUE(web_key_bytes(name).empty()) << name;
}

// Whatever the page sends after a key, in the same read or later, the shell
// key never comes of it: no key leaves the decoder waiting for more.
TEST(WebKeys, NoKeyAndTextMakeTheShellKey) {
    const std::string texts[] = {"j", "J", "jump", web_text_bytes("\x1bj"), web_text_bytes("\xc2\x9bj")};
    for (const char *name : kNames) {
        for (const std::string &text : texts) {
            SCOPED_TRACE(std::string(name) + " then " + text);
            Keys keys = decode(std::string(web_key_bytes(name)) + text);
            for (uint16_t k : keys) EXPECT_NE(k, kAltJ);
            EXPECT_EQ(keys.size(), 1 + text.size());
            for (const char *then : kNames) {
                Keys two = decode(std::string(web_key_bytes(name)) + std::string(web_key_bytes(then)) + "j");
                for (uint16_t k : two) EXPECT_NE(k, kAltJ) << then;
            }
        }
    }
}

TEST(WebKeys, TypedTextLosesItsControlCharacters) {
    struct Case {
        const char *what;
        std::string in, out;
    };
    const Case cases[] = {
        {"plain", "hello there", "hello there"},
        {"UTF-8 kept", "caf\xc3\xa9 \xe2\x94\x80 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x94\x80 \xf0\x9f\x98\x80"},
        {"C0 and DEL", "a\x1b[Ab\rc\nd\te\x7f" "f\x01g", "a[Abcdefg"},
        {"NUL", std::string("a\0b", 3), "ab"},
        {"C1 (CSI, NEL)", "x\xc2\x9b" "Ay\xc2\x85z", "xAyz"},
        {"no UTF-8", "a\xff\xfe" "b\xc3(c\x80", "ab(c"},
        {"cut short at the end", "ok\xe2\x94", "ok"},
        {"the wire's message start", "\xff" "attach", "attach"},
    };
    for (const Case &c : cases) EXPECT_EQ(web_text_bytes(c.in), c.out) << c.what;
}

}  // namespace
