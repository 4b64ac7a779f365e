#include "term/render.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "term/cp437.h"

namespace {

// A small terminal: CUP, SGR (kept as its text), ED 2, DEC modes, UTF-8 text
// without wrapping. Any other control byte is a fault of the renderer.
struct Term {
    // sgr is the text of the last colour sequence before the glyph was drawn. Comparing the text
    // is enough because the sequences expected from render_sgr() start with a reset and so stand
    // alone.
    struct Cell {
        std::string glyph = " ";
        std::string sgr;
    };
    // Indexed from 0, while row, col and Screen count from 1.
    Cell cells[25][80];
    int row = 1, col = 1;
    std::string sgr;
    bool autowrap = true, cursor_visible = true;
    // Positions where a glyph was drawn; an erase is not entered. A test clears the set between
    // two feeds to see what the second one touched.
    std::set<std::pair<int, int>> written;

    void feed(const std::string &bytes) {
        size_t i = 0;
        while (i < bytes.size()) {
            unsigned char b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x1B) {
                ASSERT_LT(i + 1, bytes.size());
                ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences expected";
                // The scan starts behind the '[', which itself lies in the final-byte range 0x40
                // to 0x7E. For "\x1b[12;40H" it stops at the H, and csi() gets "12;40" and 'H'.
                size_t j = i + 2;
                while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
                ASSERT_LT(j, bytes.size()) << "unterminated sequence";
                csi(bytes.substr(i + 2, j - i - 2), bytes[j]);
                i = j + 1;
                continue;
            }
            ASSERT_FALSE(b < 0x20 || b == 0x7F) << "raw control byte " << int(b) << " at " << i;
            // The lead byte gives the UTF-8 length: the bullet, E2 80 A2, is three bytes and fills
            // one cell.
            size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            ASSERT_LE(i + len, bytes.size());
            Cell &c = cells[row - 1][col - 1];
            c.glyph = bytes.substr(i, len);
            c.sgr = sgr;
            written.insert({row, col});
            // With auto-wrap on, a real terminal could wrap or scroll after the last column, so
            // the renderer has to turn it off before the first glyph.
            ASSERT_FALSE(autowrap) << "drawing with auto-wrap on";
            if (col < 80) ++col;
            i += len;
        }
    }

    void csi(const std::string &params, char final) {
        if (final == 'H') {
            // CUP without parameters goes home, to 1;1.
            int r = 1, c = 1;
            if (!params.empty()) sscanf(params.c_str(), "%d;%d", &r, &c);
            row = r;
            col = c;
            ASSERT_TRUE(row >= 1 && row <= 25 && col >= 1 && col <= 80) << params;
        } else if (final == 'm') {
            sgr = "\x1b[" + params + "m";
        } else if (final == 'J') {
            // Erased cells take the colour in force and the cursor stays put, so blanks left to
            // the erase match only if that colour is the screen's.
            ASSERT_EQ(params, "2");
            for (auto &r : cells)
                for (auto &c : r) c = Cell{" ", sgr};
        } else if (params == "?7" && (final == 'l' || final == 'h')) {
            autowrap = final == 'h';
        } else if (params == "?25" && (final == 'l' || final == 'h')) {
            cursor_visible = final == 'h';
        } else {
            FAIL() << "unexpected sequence CSI " << params << final;
        }
    }

    // The terminal shows `s` exactly, cursor included.
    void expect_shows(const Screen &s, ColourMode mode) const {
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= 80; ++c) {
                std::string g;
                cp437_glyph_utf8(s.at(r, c).ch, g);
                ASSERT_EQ(cells[r - 1][c - 1].glyph, g) << r << "," << c;
                ASSERT_EQ(cells[r - 1][c - 1].sgr, render_sgr(s.at(r, c).attr, mode)) << r << "," << c;
            }
        EXPECT_EQ(row, s.row());
        EXPECT_EQ(col, s.col());
        EXPECT_TRUE(cursor_visible);
    }
};

// Characters and attributes span all 256 values, control codes and blink included; the cursor is
// kept to rows 1..25 and columns 1..80. The generator is taken by reference so that successive
// screens differ.
Screen random_screen(std::mt19937 &rng) {
    Screen s;
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c)
            s.set(r, c, Cell{static_cast<uint8_t>(rng() & 0xFF), static_cast<uint8_t>(rng() & 0xFF)});
    s.set_cursor(1 + rng() % 25, 1 + rng() % 80);
    return s;
}

TEST(RenderSgr, VgaPaletteAndSixteenColours) {
    // The low nibble is the foreground, bits 4 to 6 the background and bit 7 blink: 0xF8 gives 90
    // on 47 with a 5. VGA and ANSI number red and blue the other way round, so 0x31, blue on cyan,
    // becomes 34 and 46.
    struct Case {
        uint8_t attr;
        ColourMode mode;
        const char *sgr;
    } cases[] = {
        {0x07, ColourMode::TrueColor, "\x1b[0;38;2;170;170;170;48;2;0;0;0m"},
        {0x1E, ColourMode::TrueColor, "\x1b[0;38;2;255;255;85;48;2;0;0;170m"},
        {0x06, ColourMode::TrueColor, "\x1b[0;38;2;170;85;0;48;2;0;0;0m"},  // brown, not dark yellow
        {0x8F, ColourMode::TrueColor, "\x1b[0;38;2;255;255;255;48;2;0;0;0;5m"},
        {0x70, ColourMode::TrueColor, "\x1b[0;38;2;0;0;0;48;2;170;170;170m"},
        {0x07, ColourMode::Ansi16, "\x1b[0;37;40m"},
        {0x0C, ColourMode::Ansi16, "\x1b[0;91;40m"},  // bright as 90-97, not bold
        {0x47, ColourMode::Ansi16, "\x1b[0;37;41m"},
        {0x31, ColourMode::Ansi16, "\x1b[0;34;46m"},
        {0xF8, ColourMode::Ansi16, "\x1b[0;90;47;5m"},
    };
    for (const auto &c : cases) EXPECT_EQ(render_sgr(c.attr, c.mode), c.sgr) << int(c.attr);
}

TEST(Render, FullRedrawShowsEveryCell) {
    std::mt19937 rng(1);
    for (ColourMode mode : {ColourMode::TrueColor, ColourMode::Ansi16}) {
        Screen s = random_screen(rng);
        Term t;
        t.feed(render_full(s, mode));
        t.expect_shows(s, mode);
    }
}

TEST(Render, DiffBringsTheTerminalUpToDate) {
    std::mt19937 rng(2);
    for (int round = 0; round < 20; ++round) {
        Screen before = random_screen(rng);
        Screen after = before;
        int changes = 1 + rng() % 200;
        for (int i = 0; i < changes; ++i)
            after.set(1 + rng() % 25, 1 + rng() % 80,
                      Cell{static_cast<uint8_t>(rng() & 0xFF), static_cast<uint8_t>(rng() & 0xFF)});
        after.set_cursor(1 + rng() % 25, 1 + rng() % 80);
        Term t;
        t.feed(render_full(before, ColourMode::TrueColor));
        t.feed(render_diff(before, after, ColourMode::TrueColor));
        t.expect_shows(after, ColourMode::TrueColor);
    }
}

TEST(Render, DiffWritesOnlyChangedRuns) {
    Screen before;
    Screen after = before;
    after.set(5, 10, Cell{'X', 0x1F});
    after.set(5, 12, Cell{'Y', 0x1F});   // a short gap is drawn through
    after.set(5, 60, Cell{'Z', 0x1F});   // a long one is jumped with CUP
    after.set(25, 80, Cell{0xDB, 0x4E});  // the last cell: no scrolling
    Term t;
    t.feed(render_full(before, ColourMode::Ansi16));
    t.written.clear();
    std::string out = render_diff(before, after, ColourMode::Ansi16);
    t.feed(out);
    t.expect_shows(after, ColourMode::Ansi16);
    // Column 11 did not change but is rewritten to bridge the gap from 10 to 12; columns 13 to 59
    // must stay untouched.
    std::set<std::pair<int, int>> expected = {{5, 10}, {5, 11}, {5, 12}, {5, 60}, {25, 80}};
    EXPECT_EQ(t.written, expected);
    EXPECT_NE(out.find("\x1b[5;10H"), std::string::npos);
    EXPECT_NE(out.find("\x1b[5;60H"), std::string::npos);
    EXPECT_NE(out.find("\x1b[?7l"), std::string::npos);
}

TEST(Render, NothingChangedSendsNothingAndACursorMoveOnlyCup) {
    Screen s;
    s.set(3, 3, Cell{'a', 0x07});
    EXPECT_EQ(render_diff(s, s, ColourMode::TrueColor), "");
    Screen moved = s;
    moved.set_cursor(12, 40);
    EXPECT_EQ(render_diff(s, moved, ColourMode::TrueColor), "\x1b[12;40H");
}

TEST(Render, ControlCharactersAreDrawnAsGlyphs) {
    Screen s;
    const uint8_t bytes[] = {0x00, 0x07, 0x08, 0x0A, 0x0D, 0x1B, 0x7F, 0xFF};
    for (int i = 0; i < 8; ++i) s.set(1, i + 1, Cell{bytes[i], 0x07});
    Term t;
    t.feed(render_full(s, ColourMode::TrueColor));  // the terminal model rejects raw controls
    t.expect_shows(s, ColourMode::TrueColor);
    EXPECT_EQ(t.cells[0][1].glyph, "•");
    EXPECT_EQ(t.cells[0][5].glyph, "←");
}

TEST(Renderer, UpdateDrawsOnceThenOnlyChanges) {
    Renderer r(ColourMode::TrueColor);
    Screen s;
    Term t;
    std::string first = r.update(s);
    EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
    t.feed(first);
    EXPECT_EQ(r.update(s), "");  // same version: nothing to do
    s.write("Hello", 5);
    std::string second = r.update(s);
    EXPECT_EQ(second.find("\x1b[2J"), std::string::npos);
    t.feed(second);
    t.expect_shows(s, ColourMode::TrueColor);
    EXPECT_EQ(r.update(s), "");

    // A change that is undone before the next update sends nothing new but
    // the cursor, even though the version moved.
    s.set(10, 10, Cell{'q', 0x07});
    s.set(10, 10, Cell{' ', 0x07});
    EXPECT_EQ(r.update(s), "");

    // Drops what is known of the terminal, so the next update has to be complete enough for a
    // blank one although the screen has not changed.
    r.invalidate();
    std::string again = r.update(s);
    EXPECT_NE(again.find("\x1b[2J"), std::string::npos);
    Term fresh;
    fresh.feed(again);
    fresh.expect_shows(s, ColourMode::TrueColor);
}

TEST(Renderer, KnowsTheTerminalsColourAndCursorBetweenFrames) {
    for (ColourMode mode : {ColourMode::TrueColor, ColourMode::Ansi16}) {
        Renderer r(mode);
        Screen s;
        s.set_attr(0x1E);
        s.set_cursor(5, 10);
        Term t;
        t.feed(r.update(s));
        // Typed where the cursor stands: the text alone, with its colour
        // the first time; after that the terminal has it.
        s.write("a", 1);
        std::string first = r.update(s);
        EXPECT_EQ(first, render_sgr(0x1E, mode) + "a");
        t.feed(first);
        s.write("bc", 2);
        EXPECT_EQ(r.update(s), "bc");
        t.feed("bc");
        t.expect_shows(s, mode);
        // A cursor move alone, and a change elsewhere: the cursor is hidden
        // while it travels and put back where the screen has it.
        s.set_cursor(20, 1);
        EXPECT_EQ(r.update(s), "\x1b[20;1H");
        t.feed("\x1b[20;1H");
        s.set(3, 3, Cell{'x', 0x1E});
        std::string elsewhere = r.update(s);
        // No colour sequence appears because 0x1E is still in force from the typed text.
        EXPECT_EQ(elsewhere, "\x1b[?25l\x1b[3;3Hx\x1b[20;1H\x1b[?25h");
        t.feed(elsewhere);
        // Text up to the last column leaves the cursor unknown: it is placed.
        s.set_cursor(20, 79);
        t.feed(r.update(s));
        s.write("yz", 2);
        std::string edge = r.update(s);
        // "yz" fills columns 79 and 80 and moves the screen's cursor to 21;1, while the terminal,
        // with wrapping off, stays on row 20.
        EXPECT_NE(edge.find("\x1b[21;1H"), std::string::npos);
        t.feed(edge);
        t.expect_shows(s, mode);
        // After invalidate() nothing is assumed.
        r.invalidate();
        std::string again = r.update(s);
        // rfind() from position 0 can match only at the start, so this checks the prefix: cursor
        // hidden, wrapping off, colour reset.
        EXPECT_EQ(again.rfind("\x1b[?25l\x1b[?7l\x1b[0m", 0), 0u);
        Term fresh;
        fresh.feed(again);
        fresh.expect_shows(s, mode);
    }
}

TEST(Renderer, ScreensSwappedCopiedAndEditedAlwaysEndUpShown) {
    // The renderer skips rows it has drawn as they are; copies share those
    // rows until one of them changes. Random edits, copies and swaps
    // between screens, each update checked against the terminal.
    std::mt19937 rng(7);
    Renderer r(ColourMode::TrueColor);
    Term t;
    Screen screens[3];
    for (int step = 0; step < 300; ++step) {
        Screen &s = screens[rng() % 3];
        switch (rng() % 6) {
        case 0: s = screens[rng() % 3]; break;
        case 1: s = Screen(); break;
        case 2: s.scroll_up(1, 1 + rng() % 10, 80, 23, 1 + rng() % 3, 0x1E); break;
        case 3: s.set_cursor(1 + rng() % 25, 1 + rng() % 80); break;
        // Covers the draws 4 and 5, so cell edits come twice as often as each of the other steps.
        default:
            for (int i = 0, n = 1 + rng() % 20; i < n; ++i)
                s.set(1 + rng() % 25, 1 + rng() % 80,
                      Cell{static_cast<uint8_t>('a' + rng() % 26), static_cast<uint8_t>(rng() & 0x7F)});
        }
        // Picked separately from the screen edited above, so an update may meet a different
        // screen, several edits at once or no change.
        const Screen &shown = screens[rng() % 3];
        t.feed(r.update(shown));
        t.expect_shows(shown, ColourMode::TrueColor);
        // A failed ASSERT inside feed() or expect_shows() leaves only that helper; without this
        // check the loop would run on with a terminal that is already wrong.
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace
