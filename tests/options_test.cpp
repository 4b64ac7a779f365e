/*
 * Table-driven checks of two text helpers, with_number and iequals; a failing row prints its
 * inputs so that it can be found in the table.
 */
#include <gtest/gtest.h>

#include "kit/options.h"

namespace {

// A doubled percent is used up as a pair, from left to right: "%%%d" with 5 gives "%" and then
// "5", while in "%%d" the d is left over as plain text.
TEST(Options, NumberInAPath) {
    struct Case {
        const char *pattern;
        long number;
        const char *want;
    } cases[] = {
        {"/dev/ttyS%d", 0, "/dev/ttyS0"},
        {"/var/lib/quortela/node%d.sock", 12, "/var/lib/quortela/node12.sock"},
        {"chat%d-%d.log", 3, "chat3-3.log"},
        {"100%%", 7, "100%"},
        {"%%d is kept", 5, "%d is kept"},
        {"%%%d", 5, "%5"},
        {"%s %x %5d", 1, "%s %x %5d"},  // a path, not a format: only %d and %%
        {"trailing %", 1, "trailing %"},
        {"", 4, ""},
    };
    for (const Case &c : cases) EXPECT_EQ(with_number(c.pattern, c.number), c.want) << c.pattern;
}

TEST(Options, WordsCompareWithoutCase) {
    struct Case {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"DOOR.SYS", "door.sys", true},  {"ChatLog", "CHATLOG", true},
        {"utf-8", "UTF-8", true},         {"", "", true},
        {"COM1", "COM1:", false},         {"telnet", "telnet ", false},
        {"[", "{", false},  // not letters: 0x5B and 0x7B stay apart
        {"\xc4", "\xe4", false},  // CP437 letters are not folded
    };
    for (const Case &c : cases) {
        EXPECT_EQ(iequals(c.a, c.b), c.same) << c.a << " / " << c.b;
        // The swapped order puts the longer word first once, so "COM1:" against "COM1" must differ
        // as well.
        EXPECT_EQ(iequals(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
}

}  // namespace
