/*
 * Feeds raw bytes to a CallerScreen in its AVATAR, ANSI or plain mode and checks the cells, colour
 * and cursor they leave behind. Rows and columns count from 1, and an attribute byte holds the
 * foreground in its low nibble and the background above it, with 0x80 for blink. Within a test the
 * feeds build on one another, so a step added or moved shifts the cursor and colour that later
 * expectations start from. The decoder also keeps an unfinished sequence from one feed to the
 * next, which two tests rely on.
 */
#include "tests/support/caller_screen.h"

#include "term/screen.h"
#include "tests/support/test_text.h"

#include <gtest/gtest.h>

#include <string>

using Mode = CallerScreen::Mode;

// The AVATAR vectors: state after each, from a cleared screen.
TEST(CallerScreenAvatar, ReferenceVectors) {
    CallerScreen s(Mode::Avatar);
    s.feed(bytes({0x0C}));
    EXPECT_EQ(s.attr(), 0x03);
    EXPECT_EQ(s.row(), 1);
    EXPECT_EQ(s.col(), 1);
    EXPECT_EQ(s.at(5, 5), (Cell{' ', 0x03}));

    // The colour command drops bit 7 of its argument, so 0x9F gives 0x1F; blink comes from 0x16
    // 0x02, which turns 0x1F into 0x9F.
    s.feed(bytes({0x16, 0x01, 0x1F}));
    EXPECT_EQ(s.attr(), 0x1F);
    s.feed(bytes({0x16, 0x01, 0x9F}));
    EXPECT_EQ(s.attr(), 0x1F);
    s.feed(bytes({0x16, 0x01, 0x1F, 0x16, 0x02}));
    EXPECT_EQ(s.attr(), 0x9F);

    s.feed(bytes({0x16, 0x01, 0x07, 0x19, 0xC4, 0x50}));
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(s.at(1, c), (Cell{0xC4, 0x07})) << c;
    EXPECT_EQ(s.row(), 2);  // 80 glyphs wrap at once

    s.feed(bytes({0x16, 0x08, 0x0C, 0x28}));
    EXPECT_EQ(s.row(), 12);
    EXPECT_EQ(s.col(), 40);
    s.feed("ab");
    // Typing "ab" left the cursor at column 42, so it goes back to 40 before clearing to the row's
    // end. Column 39 keeps the 0x03 of the first clear.
    s.feed(bytes({0x16, 0x08, 0x0C, 0x28, 0x16, 0x01, 0x1E, 0x16, 0x07}));
    EXPECT_EQ(s.at(12, 40), (Cell{' ', 0x1E}));
    EXPECT_EQ(s.at(12, 80), (Cell{' ', 0x1E}));
    EXPECT_EQ(s.at(12, 39), (Cell{' ', 0x03}));
    EXPECT_EQ(s.row(), 12);
    EXPECT_EQ(s.col(), 40);

    s.feed(bytes({0x16, 0x08, 0x05, 0x01}));
    // Pattern length 3, the pattern "ABC", then 4 repeats: twelve characters.
    s.feed(bytes({0x16, 0x19, 0x03, 0x41, 0x42, 0x43, 0x04}));
    EXPECT_EQ(s.row_text(5), "ABCABCABCABC");
}

TEST(CallerScreenAvatar, ScrollAreaUpAndDown) {
    CallerScreen s(Mode::Avatar);
    for (int r = 1; r <= 23; ++r) {
        s.feed(bytes({0x16, 0x08, r, 1}));
        s.feed("row" + std::to_string(r));
    }
    s.feed(bytes({0x16, 0x01, 0x1F}));
    // Arguments are the distance, then top, left, bottom and right: up 1 within rows 1 to 11,
    // columns 1 to 80. The freed row 11 takes the current colour.
    s.feed(bytes({0x16, 0x0A, 0x01, 0x01, 0x01, 0x0B, 0x50}));
    EXPECT_EQ(s.row_text(1), "row2");
    EXPECT_EQ(s.row_text(10), "row11");
    EXPECT_EQ(s.row_text(11), "");
    EXPECT_EQ(s.at(11, 1).attr, 0x1F);
    EXPECT_EQ(s.row_text(12), "row12");

    // Down 2 within rows 13 to 23: row13 lands on row 15, and row22 and row23 are pushed out.
    s.feed(bytes({0x16, 0x0B, 0x02, 0x0D, 0x01, 0x17, 0x50}));
    EXPECT_EQ(s.row_text(13), "");
    EXPECT_EQ(s.row_text(14), "");
    EXPECT_EQ(s.row_text(15), "row13");
    EXPECT_EQ(s.row_text(23), "row21");
    EXPECT_EQ(s.row_text(12), "row12");
}

TEST(CallerScreenAvatar, InsertModeEndsAtNextCommand) {
    CallerScreen s(Mode::Avatar);
    s.feed(bytes({0x16, 0x08, 0x02, 0x01}));
    s.feed("abc");
    s.feed(bytes({0x16, 0x08, 0x02, 0x02, 0x16, 0x09, 0x58, 0x16, 0x03}));
    EXPECT_EQ(s.row_text(2), "aXbc");
    EXPECT_EQ(s.row(), 1);
    s.feed("Y");  // insert mode is off again: overwrites
    EXPECT_EQ(s.row_text(1), "  Y");
    EXPECT_EQ(s.row_text(2), "aXbc");
}

TEST(CallerScreenAvatar, EscapeIsAGlyphAndSequencesMaySplit) {
    CallerScreen s(Mode::Avatar);
    s.feed("\x1b[1m");
    EXPECT_EQ(s.row_text(1), "\x1b[1m");
    s.feed("\r\n");
    s.feed(bytes({0x16}));
    s.feed(bytes({0x08, 0x03}));
    s.feed(bytes({0x07}));
    EXPECT_EQ(s.row(), 3);
    EXPECT_EQ(s.col(), 7);
}

TEST(CallerScreenAnsi, CursorMovesClampAndClear) {
    CallerScreen s;
    s.feed("\x1b[5;10Hx");
    EXPECT_EQ(s.at(5, 10).ch, 'x');
    s.feed("\x1b[H");
    EXPECT_EQ(s.row(), 1);
    EXPECT_EQ(s.col(), 1);
    s.feed("\x1b[;5f");
    EXPECT_EQ(s.col(), 5);
    s.feed("\x1b[99;99H");
    EXPECT_EQ(s.row(), 25);
    EXPECT_EQ(s.col(), 80);
    // From 25,80: up 3 and down 1 give row 23, left 10 and right 2 give column 72.
    s.feed("\x1b[3A\x1b[10D\x1b[2C\x1b[B");
    EXPECT_EQ(s.row(), 23);
    EXPECT_EQ(s.col(), 72);
    s.feed("\x1b[0A\x1b[100A");
    EXPECT_EQ(s.row(), 1);

    // Erasing starts at the cursor's own cell and fills with the current colour, here 0x17.
    s.feed("\x1b[3;1Hhello world\x1b[3;6H\x1b[44m\x1b[K");
    EXPECT_EQ(s.row_text(3), "hello");
    EXPECT_EQ(s.at(3, 6).attr, 0x17);
    EXPECT_EQ(s.at(3, 5).attr, 0x07);

    s.feed("\x1b[2J");
    EXPECT_EQ(s.row_text(5), "");
    EXPECT_EQ(s.at(25, 80).attr, 0x17);
    EXPECT_EQ(s.row(), 1);  // BBS terminals home on ED 2
    EXPECT_EQ(s.col(), 1);

    s.feed("\x1b[0mab\r\n\x0c");
    EXPECT_EQ(s.row_text(1), "");
    EXPECT_EQ(s.row(), 1);
}

TEST(CallerScreenAnsi, SgrDecoding) {
    // Reverse swaps the two colours but leaves the bright bit in the foreground: 0x1E becomes
    // 0x69.
    struct Case {
        const char *seq;
        int from;
        int attr;
    } cases[] = {
        {"\x1b[m", 0x1F, 0x07},       {"\x1b[0;1;44m", 0x00, 0x1F},
        {"\x1b[1;5;33m", 0x07, 0x8E}, {"\x1b[0;1;31;44m", 0x9C, 0x1C},
        {"\x1b[36m", 0x0E, 0x0B},     {"\x1b[30;47m", 0x03, 0x70},
        {"\x1b[22m", 0x0F, 0x07},     {"\x1b[25m", 0x87, 0x07},
        {"\x1b[7m", 0x1E, 0x69},      {"\x1b[8m", 0x1E, 0x19},
        {"\x1b[39;49m", 0x12, 0x07},  {"\x1b[94m", 0x10, 0x19},
    };
    for (const Case &c : cases) {
        CallerScreen s;
        s.feed(std::string("\x1b[0m"));
        // Build the starting attribute with the decoder itself.
        std::string start = "\x1b[0";
        if (c.from & 0x08) start += ";1";
        if (c.from & 0x80) start += ";5";
        // ANSI numbers swap red and blue against the attribute's bits. For 0x1E, foreground 6 maps
        // to '3' and background 1 to '4', giving "0;1;33;44".
        static const char map[] = "04261537";
        start += ";3";
        start += map[c.from & 7];
        start += ";4";
        start += map[(c.from >> 4) & 7];
        start += "m";
        s.feed(start);
        // Stops here if the start colour is wrong, since the result would then prove nothing.
        ASSERT_EQ(s.attr(), c.from) << c.seq;
        s.feed(c.seq);
        // Skips the Escape byte so that the failure message prints as plain text.
        EXPECT_EQ(s.attr(), c.attr) << c.seq + 1;
    }
}

TEST(CallerScreenAnsi, WrapAndScrollAtBottomOfAllRows) {
    CallerScreen s;
    s.feed("\x1b[1;1Htop");
    s.feed("\x1b[25;1H");
    s.feed(std::string(80, 'z'));  // immediate wrap on the bottom row scrolls
    EXPECT_EQ(s.row(), 25);
    EXPECT_EQ(s.col(), 1);
    EXPECT_EQ(s.row_text(24), std::string(80, 'z'));
    EXPECT_EQ(s.row_text(1), "");
    s.feed("\x1b[25;1Hq\n");
    EXPECT_EQ(s.row_text(24), "q");
    EXPECT_EQ(s.col(), 2);  // LF keeps the column
    // Three backspaces from column 2 stop at column 1.
    s.feed("\b\b\bX");
    EXPECT_EQ(s.row_text(25), "X");
}

TEST(CallerScreenAnsi, UnknownAndMalformedSequences) {
    CallerScreen s;
    s.feed("\x1b[?7lA\x1b[=255hB\x1b[1 qC\x1b[5");
    // The "n" finishes the sequence begun in the previous feed. The CR inside the next one returns
    // to column 1, so E overwrites A.
    s.feed("nD\x1b[2\rE");
    EXPECT_EQ(s.row_text(1), "EBCD");  // the malformed sequence's CR is carried out
    s.feed("\x1b[s\x1b[9;9H\x1b[u");
    EXPECT_EQ(s.row(), 1);
    EXPECT_EQ(s.col(), 2);
}

TEST(CallerScreenPlain, ShowsEscapesAndClearsOnFormFeed) {
    CallerScreen s(Mode::Plain);
    s.feed("\x1b[1mhi");
    EXPECT_EQ(s.row_text(1), "\x1b[1mhi");
    EXPECT_EQ(s.attr(), 0x07);
    s.feed(bytes({0x16, 0x01, 0x1F}));
    EXPECT_EQ(s.attr(), 0x07);
    s.feed("\x0c");
    EXPECT_EQ(s.row_text(1), "");
    EXPECT_EQ(s.row(), 1);
    EXPECT_EQ(s.col(), 1);
}
