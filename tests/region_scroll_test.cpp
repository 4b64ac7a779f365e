// Scrolls for a VT-class caller's terminal: a scroll region and delete
// lines where that is shorter than repainting, checked on libvterm against
// the caller's model cell for cell, and the bytes a full window costs.
#include <gtest/gtest.h>

#if defined(QUORTELA_HAVE_VTERM)
#include <string>

#include "term/encoder.h"
#include "term/screen.h"
#include "tests/support/vterm_screen.h"

namespace {

// Rows top..bottom full of words (78 columns) in `attr`, a mark in column 80
// of each row when `mark` is set.
Screen window_of_text(int top, int bottom, uint8_t attr, bool mark) {
    Screen s;
    for (int r = top; r <= bottom; ++r) {
        s.set_cursor(r, 1);
        s.set_attr(attr);
        std::string t;
        while (t.size() < 78) t += (t.size() % 6 == 5) ? ' ' : static_cast<char>('a' + r);
        s.write(t.data(), static_cast<int>(t.size()));
        if (mark) s.set(r, 80, Cell{static_cast<uint8_t>('0' + r % 10), 0x0E});
    }
    // Something above and below that must not move.
    s.set_attr(0x70);
    s.set_cursor(12, 1);
    s.write("  Top : bar", 11);
    s.set_attr(attr);
    return s;
}

::testing::AssertionResult shows(const VtermScreen &vt, const Screen &model) {
    for (int r = 1; r <= Screen::kRows; ++r)
        for (int c = 1; c <= Screen::kCols; ++c) {
            if (r == Screen::kRows && c == Screen::kCols) continue;
            const Cell &cell = model.at(r, c);
            int mask = cell.ch == ' ' ? 0x70 : 0xFF;
            if (vt.cp437(r, c) != cell.ch || (vt.attr(r, c) & mask) != (cell.attr & mask))
                return ::testing::AssertionFailure()
                       << "cell " << r << "," << c << ": terminal " << int(vt.cp437(r, c)) << "/"
                       << vt.attr(r, c) << ", model " << int(cell.ch) << "/" << int(cell.attr) << "\n"
                       << vt.dump();
        }
    return ::testing::AssertionSuccess();
}

TEST(RegionScroll, VtTerminalScrollsByRegionAndKeepsTheModelExact) {
    struct Case {
        const char *what;
        int top, bottom, lines;
        uint8_t attr;
        bool mark;
        bool region;       // a scroll region is used
        size_t at_most;    // bytes, 0: not bounded here
    } cases[] = {
        {"caller's window by 9", 1, 11, 9, 0x0F, false, true, 30},
        {"sysop's window by 9", 13, 23, 9, 0x0C, false, true, 30},
        {"by one row", 13, 23, 1, 0x0C, false, true, 30},
        {"the whole window", 1, 11, 11, 0x0F, false, true, 30},
        {"column 80 beside the window moves and is put back", 1, 11, 9, 0x0F, true, true, 0},
        {"a blue background: terminals blank differently", 1, 11, 9, 0x1F, false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Screen before = window_of_text(c.top, c.bottom, c.attr, c.mark);
        auto enc = make_encoder(Terminal::Ansi, true);
        VtermScreen vt;
        std::string out;
        int known = -1;
        enc->redraw({out, known, c.bottom, 1}, before, {1, 1, 80, 24});
        enc->attrib(out, known, c.attr, false);
        known = c.attr;
        vt.feed(out);
        ASSERT_TRUE(shows(vt, before));

        Screen after = before;
        after.scroll_up(1, c.top, 79, c.bottom, c.lines, c.attr);
        const int row = c.bottom - c.lines + 1;
        after.set_cursor(row, 1);
        out.clear();
        enc->scroll({out, known, row, 1}, before, after, {1, c.top, 79, c.bottom}, c.lines, c.attr);
        vt.feed(out);
        EXPECT_TRUE(shows(vt, after));
        EXPECT_EQ(vt.cursor_row(), row);
        EXPECT_EQ(vt.cursor_col(), 1);
        const std::string region = "\x1b[" + std::to_string(c.top) + ";" + std::to_string(c.bottom) + "r";
        EXPECT_EQ(out.find(region) != std::string::npos, c.region) << out;
        if (c.region) {
            EXPECT_NE(out.find("\x1b[r"), std::string::npos);   // the region reset
            EXPECT_NE(out.find("\x1b[" + std::to_string(c.lines) + "M"), std::string::npos);
        }
        if (c.at_most) {
            EXPECT_LE(out.size(), c.at_most) << out;
        }
    }
}

// An ANSI terminal that did not answer as a VT one keeps the repaint.
TEST(RegionScroll, OtherAnsiTerminalsAreRepainted) {
    Screen before = window_of_text(1, 11, 0x0F, false);
    Screen after = before;
    after.scroll_up(1, 1, 79, 11, 9, 0x0F);
    auto enc = make_encoder(Terminal::Ansi);
    std::string out;
    int known = 0x0F;
    enc->scroll({out, known, 3, 1}, before, after, {1, 1, 79, 11}, 9, 0x0F);
    EXPECT_EQ(out.find('r'), std::string::npos);
    EXPECT_GT(out.size(), 100u);
}

}  // namespace

#else
TEST(RegionScroll, NeedsLibvterm) { GTEST_SKIP() << "built without libvterm"; }
#endif
