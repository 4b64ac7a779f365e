#include "term/encoder.h"

#include <gtest/gtest.h>

#include <string>

#include "term/screen.h"
#include "tests/support/caller_screen.h"
#include "tests/support/test_text.h"

namespace {

// Every cell of rows 1..25 of the caller's screen equals the local copy's
// inside the given rows.
void expect_same(const CallerScreen &caller, const Screen &local, int top, int bottom) {
    for (int r = top; r <= bottom; ++r)
        for (int c = 1; c <= Screen::kCols; ++c)
            ASSERT_EQ(caller.at(r, c), local.at(r, c)) << "row " << r << " col " << c;
}

// A local copy with a distinct character and colour in each row.
Screen sample_screen() {
    Screen s;
    for (int r = 1; r <= 23; ++r) {
        s.set_cursor(r, 1);
        s.set_attr(static_cast<uint8_t>(r % 2 ? 0x0F : 0x1E));
        std::string t = "line " + std::to_string(r) + " text";
        s.write(t.data(), static_cast<int>(t.size()));
    }
    return s;
}
}  // namespace

TEST(AnsiEncoder, MinimalSgrFromTheWorkedExamples) {
    struct Case {
        int known, attr;
        const char *want;
    } cases[] = {
        {-1, 0x07, "\x1b[0m"},     {-1, 0x1F, "\x1b[0;1;44m"},       {0x07, 0x0F, "\x1b[1m"},
        {0x0F, 0x07, "\x1b[0m"},   {0x1F, 0x17, "\x1b[0;44m"},       {0x07, 0x8E, "\x1b[1;5;33m"},
        {0x4E, 0x1E, "\x1b[44m"},  {0x9C, 0x1C, "\x1b[0;1;31;44m"},  {0x0E, 0x0B, "\x1b[36m"},
        {0x03, 0x70, "\x1b[30;47m"}, {0x1F, 0x1F, ""},               {0x87, 0x07, "\x1b[0m"},
    };
    auto enc = make_encoder(Terminal::Ansi);
    for (const Case &c : cases) {
        std::string out;
        enc->attrib(out, c.known, c.attr, false);
        EXPECT_EQ(out, c.want) << std::hex << c.known << "->" << c.attr;
        // Whatever it sends, the caller's terminal ends up in the new colour.
        if (c.known >= 0) {
            CallerScreen caller;
            std::string start;
            enc->attrib(start, -1, c.known, true);
            caller.feed(start + out);
            EXPECT_EQ(caller.attr(), c.attr);
        }
    }
}

TEST(AnsiEncoder, FullColourRepeatsEvenAnUnchangedColour) {
    auto enc = make_encoder(Terminal::Ansi);
    std::string out;
    enc->attrib(out, 0x1F, 0x1F, true);
    EXPECT_EQ(out, "\x1b[0;1;37;44m");
    out.clear();
    enc->attrib(out, 0x07, 0x9C, true);
    EXPECT_EQ(out, "\x1b[0;1;5;31;44m");
}

TEST(AnsiEncoder, CursorClearLineAndClearScreen) {
    auto enc = make_encoder(Terminal::Ansi);
    std::string out;
    enc->cursor(out, 12, 40);
    enc->clear_line(out);
    EXPECT_EQ(out, "\x1b[12;40H\x1b[K");
    out.clear();
    enc->clear_screen(out, false);
    EXPECT_EQ(out, "\x0c\x1b[2J\x1b[H");
    out.clear();
    enc->clear_screen(out, true);
    EXPECT_EQ(out, "!|*\x0c\x1b[2J\x1b[H");
    EXPECT_TRUE(enc->can_position());
}

TEST(AnsiEncoder, ScrollRedrawsOnlyChangedCellsAndClearsFreedRows) {
    for (int lines : {1, 9, 11}) {
        Screen before = sample_screen();
        before.set_attr(0x0F);
        CallerScreen caller;
        auto enc = make_encoder(Terminal::Ansi);
        std::string out;
        int known = -1;
        enc->redraw({out, known, 1, 1}, before, {1, 1, 80, 23});
        caller.feed(out);
        expect_same(caller, before, 1, 23);

        Screen after = before;
        after.scroll_up(1, 1, 79, 11, lines, 0x0F);
        out.clear();
        enc->scroll({out, known, 5, 7}, before, after, {1, 1, 79, 11}, lines, 0x0F);
        caller.feed(out);
        expect_same(caller, after, 1, 23);
        EXPECT_EQ(caller.row(), 5);
        EXPECT_EQ(caller.col(), 7);
        EXPECT_EQ(caller.attr(), 0x0F);
        EXPECT_EQ(known, 0x0F);
        // Each freed row goes out as one clear to end of line, none as
        // written blanks.
        size_t clears = 0;
        for (size_t p = out.find("\x1b[K"); p != std::string::npos; p = out.find("\x1b[K", p + 1))
            ++clears;
        EXPECT_EQ(clears, static_cast<size_t>(lines));
        EXPECT_EQ(out.find("    "), std::string::npos) << lines;
    }
}

TEST(AnsiEncoder, ScrollSkipsCellsThatStayTheSame) {
    // Identical rows: moving them up changes nothing but the freed row.
    Screen before;
    before.set_attr(0x0F);
    for (int r = 1; r <= 11; ++r) {
        before.set_cursor(r, 1);
        before.write("same", 4);
    }
    Screen after = before;
    after.scroll_up(1, 1, 79, 11, 1, 0x0F);
    auto enc = make_encoder(Terminal::Ansi);
    std::string out;
    int known = 0x0F;
    enc->scroll({out, known, 11, 1}, before, after, {1, 1, 79, 11}, 1, 0x0F);
    EXPECT_EQ(out, "\x1b[11;1H\x1b[K");
}

// What a terminal shows of a cell: a blank's foreground is never seen.
bool looks_same(Cell a, Cell b) {
    if (a.ch != b.ch) return false;
    return a.ch == ' ' ? (a.attr & 0xF0) == (b.attr & 0xF0) : a.attr == b.attr;
}

TEST(AnsiEncoder, ScrollClearsABlankRowEndOnlyWhereTheClearShowsTheSame) {
    // Row 2 of an area moves up into row 1. `right_of` is what the screen
    // holds right of the area, in columns right+1..80.
    struct Case {
        const char *name;
        int right;           // the area's last column
        const char *row1, *row2;
        uint8_t row2_attr;   // colour of row 2 and of the freed row
        Cell right_of;
        bool clears;         // row 1's end goes out as ESC[K
    } cases[] = {
        {"a longer row becomes a short one", 80, "a long line of text", "ab", 0x07, {' ', 0x07}, true},
        {"three blanks are cheaper written", 80, "abcde", "ab", 0x07, {' ', 0x07}, false},
        {"a blank's foreground does not matter", 80, "a long line of text", "ab", 0x0E, {' ', 0x07}, true},
        {"text right of the area stays", 40, "a long line of text", "ab", 0x07, {'x', 0x07}, false},
        {"blanks right of the area in the same colour", 40, "a long line of text", "ab", 0x07,
         {' ', 0x0C}, true},
        {"blanks right of the area on another background", 40, "a long line of text", "ab", 0x07,
         {' ', 0x17}, false},
        {"blink shows as a bright background", 40, "a long line of text", "ab", 0x07, {' ', 0x87},
         false},
    };
    for (const Case &c : cases) {
        Screen before;
        for (int col = c.right + 1; col <= Screen::kCols; ++col)
            for (int r = 1; r <= 2; ++r) before.set(r, col, c.right_of);
        before.set_attr(0x07);
        before.set_cursor(1, 1);
        before.write(c.row1, static_cast<int>(std::string(c.row1).size()));
        before.set_attr(c.row2_attr);
        before.set_cursor(2, 1);
        before.write(c.row2, static_cast<int>(std::string(c.row2).size()));
        // The area's own blanks in row 2's colour.
        for (int col = static_cast<int>(std::string(c.row2).size()) + 1; col <= c.right; ++col)
            before.set(2, col, Cell{' ', c.row2_attr});

        auto enc = make_encoder(Terminal::Ansi);
        CallerScreen caller;
        std::string out;
        int known = -1;
        enc->redraw({out, known, 1, 1}, before, {1, 1, 80, 2});
        caller.feed(out);

        Screen after = before;
        after.scroll_up(1, 1, c.right, 2, 1, c.row2_attr);
        const Screen wanted = after;
        out.clear();
        enc->scroll({out, known, 2, 1}, before, after, {1, 1, c.right, 2}, 1, c.row2_attr);
        caller.feed(out);
        for (int r = 1; r <= 2; ++r)
            for (int col = 1; col <= Screen::kCols; ++col) {
                ASSERT_TRUE(looks_same(caller.at(r, col), wanted.at(r, col)))
                    << c.name << ": row " << r << " col " << col;
                // The encoder's record of the caller's screen is what the
                // terminal holds.
                ASSERT_EQ(caller.at(r, col), after.at(r, col)) << c.name << ": row " << r << " col " << col;
            }
        // Row 2 frees only two cells: a clear can be row 1's alone.
        EXPECT_EQ(out.find("\x1b[K") != std::string::npos, c.clears) << c.name;
    }
}

TEST(AnsiEncoder, ScrollGoesToTheNextRowsStartByLineFeedButNeverOntoTheLastRow) {
    // Rows of five letters moving up: each row's change starts in column 1
    // of the row below the last one painted.
    for (int top : {1, 19}) {
        const int bottom = top + 6;   // 7 or 25
        Screen before;
        before.set_attr(0x07);
        for (int r = top; r <= bottom; ++r) {
            before.set_cursor(r, 1);
            std::string t(5, static_cast<char>('a' + r % 26));
            before.write(t.data(), 5);
        }
        auto enc = make_encoder(Terminal::Ansi);
        CallerScreen caller;
        std::string out;
        int known = -1;
        enc->redraw({out, known, 1, 1}, before, {1, 1, 80, 25});
        caller.feed(out);
        Screen after = before;
        after.scroll_up(1, top, 80, bottom, 2, 0x07);
        out.clear();
        enc->scroll({out, known, top, 1}, before, after, {1, top, 80, bottom}, 2, 0x07);
        caller.feed(out);
        for (int r = 1; r <= Screen::kRows; ++r)
            for (int c = 1; c <= Screen::kCols; ++c)
                ASSERT_EQ(caller.at(r, c), after.at(r, c)) << top << ": row " << r << " col " << c;
        EXPECT_EQ(caller.row(), top);
        EXPECT_EQ(caller.col(), 1);
        // One cursor position for the first row and one for the end; the
        // rows between are reached by CR LF (or LF from column 1).
        size_t moves = 0;
        for (size_t p = out.find("\x1b["); p != std::string::npos; p = out.find("\x1b[", p + 1)) {
            size_t end = out.find_first_not_of("0123456789;", p + 2);
            if (end != std::string::npos && out[end] == 'H') ++moves;
        }
        EXPECT_NE(out.find("\r\n"), std::string::npos) << top;
        // Onto row 25 only by a cursor position: a line feed there would
        // scroll the whole screen.
        EXPECT_EQ(moves, bottom == 25 ? 3u : 2u) << top;
    }
}

TEST(AnsiEncoder, RedrawNeverWritesTheBottomRightCell) {
    Screen s;
    s.set(25, 79, Cell{'a', 0x07});
    s.set(25, 80, Cell{'b', 0x07});
    s.set(1, 1, Cell{0x1B, 0x07});  // an escape glyph in the copy is shown blank
    CallerScreen caller;
    caller.feed("\x1b[1;1Htop");
    auto enc = make_encoder(Terminal::Ansi);
    std::string out;
    int known = 0x07;
    enc->redraw({out, known, 1, 1}, s, {79, 25, 80, 25});
    enc->redraw({out, known, 1, 1}, s, {1, 1, 1, 1});
    caller.feed(out);
    EXPECT_EQ(caller.row_text(1), " op");  // nothing scrolled away
    EXPECT_EQ(caller.at(25, 79).ch, 'a');
}

TEST(AvatarEncoder, CommandBytes) {
    auto enc = make_encoder(Terminal::Avatar);
    struct Case {
        int known, attr;
        std::string want;
    } cases[] = {
        {-1, 0x1F, bytes({0x16, 0x01, 0x1F})},
        {0x07, 0x9F, bytes({0x16, 0x01, 0x1F, 0x16, 0x02})},
        {0x1F, 0x9F, bytes({0x16, 0x02})},
        {0x9F, 0x1F, bytes({0x16, 0x01, 0x1F})},
        {0x1F, 0x1F, ""},
    };
    for (const Case &c : cases) {
        std::string out;
        enc->attrib(out, c.known, c.attr, false);
        EXPECT_EQ(out, c.want) << c.attr;
    }
    std::string out;
    enc->attrib(out, 0x1F, 0x1F, true);
    EXPECT_EQ(out, bytes({0x16, 0x01, 0x1F}));
    out.clear();
    enc->cursor(out, 12, 40);
    enc->clear_line(out);
    EXPECT_EQ(out, bytes({0x16, 0x08, 0x0C, 0x28, 0x16, 0x07}));
    out.clear();
    enc->clear_screen(out, false);
    EXPECT_EQ(out, "\x0c");
    out.clear();
    enc->clear_screen(out, true);
    EXPECT_EQ(out, "!|*\x0c");
}

TEST(AvatarEncoder, ScrollIsOneAreaCommandAndNeverZeroLines) {
    auto enc = make_encoder(Terminal::Avatar);
    Screen before = sample_screen();
    Screen after = before;
    after.scroll_up(1, 13, 79, 23, 9, 0x0C);

    std::string out;
    int known = 0x0C;
    enc->scroll({out, known, 15, 1}, before, after, {1, 13, 79, 23}, 9, 0x0C);
    EXPECT_EQ(out, bytes({0x16, 0x0A, 9, 13, 1, 23, 79}));

    out.clear();
    known = 0x07;
    enc->scroll({out, known, 15, 1}, before, after, {1, 13, 79, 23}, 9, 0x0C);
    EXPECT_EQ(out, bytes({0x16, 0x01, 0x0C, 0x16, 0x0A, 9, 13, 1, 23, 79}));
    EXPECT_EQ(known, 0x0C);

    out.clear();
    enc->scroll({out, known, 15, 1}, before, before, {1, 13, 79, 23}, 0, 0x0C);
    EXPECT_EQ(out, "");

    // What the terminal makes of it matches the local copy.
    CallerScreen caller(CallerScreen::Mode::Avatar);
    out.clear();
    known = -1;
    enc->redraw({out, known, 1, 1}, before, {1, 1, 80, 23});
    enc->scroll({out, known, 15, 1}, before, after, {1, 13, 79, 23}, 9, 0x0C);
    caller.feed(out);
    expect_same(caller, after, 1, 23);
}

TEST(AvatarEncoder, RedrawSendsNoCommandBytesAsText) {
    Screen s;
    s.set(3, 3, Cell{0x16, 0x1F});
    s.set(3, 4, Cell{0x19, 0x1F});
    s.set(3, 5, Cell{'x', 0x1F});
    auto enc = make_encoder(Terminal::Avatar);
    std::string out;
    int known = 0x07;
    enc->redraw({out, known, 10, 10}, s, {3, 3, 5, 3});
    EXPECT_EQ(out, bytes({0x16, 0x08, 3, 3, 0x16, 0x01, 0x1F, ' ', ' ', 'x', 0x16, 0x08, 10, 10}));
    EXPECT_EQ(known, 0x1F);
}

TEST(PlainEncoder, OnlyTheFormFeed) {
    auto enc = make_encoder(Terminal::Plain);
    EXPECT_FALSE(enc->can_position());
    Screen a, b;
    std::string out;
    int known = 0x07;
    enc->attrib(out, -1, 0x1F, true);
    enc->cursor(out, 3, 3);
    enc->clear_line(out);
    enc->scroll({out, known, 1, 1}, a, b, {1, 1, 79, 11}, 3, 0x07);
    enc->redraw({out, known, 1, 1}, a, {1, 1, 80, 25});
    EXPECT_EQ(out, "");
    enc->clear_screen(out, false);
    EXPECT_EQ(out, "\x0c");
    out.clear();
    enc->clear_screen(out, true);
    EXPECT_EQ(out, "!|*\x0c");
}

TEST(AnsiEncoder, ScrollWritesShortUnchangedGapsThroughInsteadOfJumping) {
    // Words that move up by a row mostly differ, but the blanks between them
    // line up: a one-cell gap costs one byte written, not a cursor move.
    Screen before;
    before.set_attr(0x0F);
    const char *rows[] = {"aa bb cc dd ee", "ff gg hh ii jj", "kk ll mm nn oo"};
    for (int r = 1; r <= 3; ++r) {
        before.set_cursor(r, 1);
        before.write(rows[r - 1], static_cast<int>(std::string(rows[r - 1]).size()));
    }
    Screen after = before;
    after.scroll_up(1, 1, 79, 11, 1, 0x0F);
    auto enc = make_encoder(Terminal::Ansi);
    std::string out;
    int known = 0x0F;
    enc->scroll({out, known, 3, 1}, before, after, {1, 1, 79, 11}, 1, 0x0F);
    CallerScreen caller(CallerScreen::Mode::Ansi);
    caller.feed(out);
    EXPECT_EQ(caller.row_text(1), "ff gg hh ii jj");
    EXPECT_EQ(caller.row_text(2), "kk ll mm nn oo");
    EXPECT_EQ(caller.row_text(3), "");
    // One cursor move per changed row plus the final one: none inside a row.
    size_t moves = 0;
    for (size_t p = out.find("\x1b["); p != std::string::npos; p = out.find("\x1b[", p + 1)) {
        size_t end = out.find_first_not_of("0123456789;", p + 2);
        if (end != std::string::npos && out[end] == 'H') ++moves;
    }
    EXPECT_LE(moves, 5u);
}
