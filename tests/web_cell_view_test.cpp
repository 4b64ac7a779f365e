// The browser's cells of a door's console: the door's own renderer (16
// colours, as an attach of "16" gets) drawn into the cell view reads back
// as the PC screen it drew, and what a browser is sent is the whole screen
// once, then only the cells that changed.
#include "sysop/web/cell_view.h"
#include "sysop/web/cell_view_update.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "term/cp437.h"
#include "term/render.h"
#include "term/screen.h"
#include "tests/support/browser_screen.h"

namespace {

void put(Screen &s, int row, int col, const std::string &text, uint8_t attr) {
    for (size_t i = 0; i < text.size(); ++i)
        s.set(row, col + static_cast<int>(i), Cell{static_cast<uint8_t>(text[i]), attr});
}

// The messages applied as the page does; `node` 3 in each.
int apply_message(BrowserScreen &browser, const std::string &text) {
    nlohmann::json m = nlohmann::json::parse(text);
    EXPECT_EQ(m["node"], 3);
    return browser.apply(m);
}

// Every cell as the view holds it.
::testing::AssertionResult same(const BrowserScreen &b, const CellView &v) {
    for (int r = 0; r < CellView::kRows; ++r)
        for (int c = 0; c < CellView::kCols; ++c)
            if (b.ch[r][c] != v.at(r, c).ch || b.attr[r][c] != v.at(r, c).attr)
                return ::testing::AssertionFailure() << "cell " << r << "," << c << "\n" << b.dump();
    return ::testing::AssertionSuccess();
}

TEST(WebCellView, TheDoorsRendererReadsBackAsItsScreen) {
    Screen s;
    s.clear_all(0x07);
    put(s, 1, 1, "Top : John Smith", 0x1F);       // bright white on blue
    put(s, 2, 5, "PAGE", 0x8C);                   // blinking bright red
    put(s, 3, 78, "bar", 0x70);                   // black on grey, into the last column
    put(s, 12, 1, "\xb3\x01\xdb", 0x4E);          // CP437 glyphs, a control one too: yellow on red
    s.set_cursor(13, 6);
    Renderer renderer(ColourMode::Ansi16);
    CellView view;
    view.feed(renderer.update(s));

    for (int r = 1; r <= Screen::kRows; ++r)
        for (int c = 1; c <= Screen::kCols; ++c) {
            const Cell &want = s.at(r, c);
            const WebCell &got = view.at(r - 1, c - 1);
            ASSERT_EQ(got.ch, cp437_glyph(want.ch)) << r << "," << c;
            ASSERT_EQ(got.attr, want.attr) << r << "," << c;
        }
    EXPECT_EQ(view.at(11, 0).ch, U'\u2502');
    EXPECT_EQ(view.at(11, 1).ch, U'\u263A');
    EXPECT_EQ(view.cursor_row(), 12);
    EXPECT_EQ(view.cursor_col(), 5);
    EXPECT_TRUE(view.cursor_visible());
}

TEST(WebCellView, AttributesFromTheColoursADoorMaySend) {
    struct Case {
        const char *what;
        std::string sgr;
        int attr;
    };
    const Case cases[] = {
        {"the terminal's default", "\x1b[0m", 0x07},
        {"bright by 90-97", "\x1b[0;91;40m", 0x0C},
        {"bright by bold", "\x1b[0;1;34m", 0x09},
        {"blink, grey background", "\x1b[0;30;47;5m", 0xF0},
        {"reverse", "\x1b[0;7m", 0x70},
        {"a bright background is not blink", "\x1b[0;37;104m", 0x17},
        {"24-bit VGA brown on cyan", "\x1b[0;38;2;170;85;0;48;2;0;170;170m", 0x36},
        {"256 colours: the default", "\x1b[0;38;5;200m", 0x07},
    };
    for (const Case &c : cases) {
        CellView view;
        view.feed(c.sgr + "A");
        EXPECT_EQ(view.at(0, 0).attr, c.attr) << c.what;
        EXPECT_EQ(view.at(0, 0).ch, U'A') << c.what;
    }
}

TEST(WebCellView, CharactersThatWouldMoveThePagesTextAreBlanks) {
    CellView view;
    view.feed("a\xe2\x80\xae" "b\xe2\x80\xa8" "c\xc2\x85");  // RLO, line separator, NEL
    EXPECT_EQ(view.at(0, 0).ch, U'a');
    for (int c = 0; c < CellView::kCols; ++c) {
        char32_t ch = view.at(0, c).ch;
        EXPECT_TRUE(ch != 0x202E && ch != 0x2028 && ch != 0x85) << c;
    }
}

// A program in the sysop's shell may print a sequence that makes libvterm
// 0.1.4 write past its arguments or loop for ever: it never reaches it as
// such, and what follows it does.
TEST(WebCellView, SequencesTheEmulatorCannotTakeNeverReachIt) {
    struct Case {
        const char *what;
        std::string bytes;
        const char *row;  // row 0 after it
    };
    const std::string many_colons = "\x1b[38;5;" + std::string(40, ':') + "m";
    const std::string many_semis = "\x1b[" + std::string(40, ';') + "1m";
    const Case cases[] = {
        {"sub-parameters", "a" + many_colons + "b", "ab"},
        {"parameters", "a" + many_semis + "b", "ab"},
        {"parameters after bytes the ESC lets by", "a\x1b\x97[" + std::string(40, ';') + "1mb", "ab"},
        {"parameters after a control inside the ESC", "a\x1b\x08\x08[" + std::string(40, ';') + "1mb", "b"},
        {"a [ after intermediates", "a\x1b#[1;bb", "ab"},
        {"ESC ESC, then a sequence dropped", "a\x1b\x1b#\x1b[3b[1;b", "aaaa[1;b"},
        {"an intermediate's sequence passes", "a\x1b(Bb", "ab"},
        {"overlong", "a\x1b[" + std::string(1000, '1') + "mb", "ab"},
        {"sixteen are fine", "a\x1b[" + std::string(15, ';') + "1Cb", "a b"},
        {"a plain one", "a\x1b[3Cb", "a   b"},
        {"cut off by ESC", "a\x1b[1;2\x1b[2Cb", "a  b"},
        {"a control inside acts where it stands", "a\x1b[3\rCb", "a  b"},
        {"repeat", "x\x1b[3by", "xxxxy"},
        {"repeat a character of UTF-8", "\xe2\x94\x80\x1b[2b", "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"},
        {"repeat with nothing before it", "\x1b[b\x1b[0;1;5;bj7", "j7"},
        {"a C1 CSI in UTF-8 before ESC [", "a\xc2\x9b\x1b[0;\x01Jb", "ab"},
        {"a C1 DCS and OSC in UTF-8", "a\xc2\x90\x1b[J\xc2\x9d\x1b[Jb", "ab"},
        {"C2 starting a character", "a\xc2\xb0\xc2\xa7" "b", "a\xc2\xb0\xc2\xa7" "b"},
        // The emulator's decoder would make a C1 CSI of C2 ... 9B.
        {"a C1 CSI in UTF-8 with NULs inside", std::string("a\xc2\x00\x00\x9b\x1b[0;\x01Jb", 12), "a\xef\xbf\xbd\xef\xbf\xbd" "b"},
        {"a C1 CSI in UTF-8 with a CR inside", "a\xc2\r\x9b\x1b[0;\x01Jb", "\xef\xbf\xbd" "b"},
        {"a C1 CSI in UTF-8 with an escape inside", "a\xc2\x1b" "7\x9b\x1b[0;\x01Jb", "a\xef\xbf\xbd" "b"},
        {"a cut-off character", "a\xe2\x94" "b", "a\xef\xbf\xbd" "b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Whole, then a byte a read.
        for (int split = 0; split < 2; ++split) {
            CellView view;
            if (split) {
                for (char b : c.bytes) view.feed(std::string(1, b));
            } else {
                view.feed(c.bytes);
            }
            std::string row;
            for (int col = 0; col < CellView::kCols; ++col) utf8_append(row, view.at(0, col).ch);
            while (!row.empty() && row.back() == ' ') row.pop_back();
            EXPECT_EQ(row, c.row) << (split ? "a byte a read" : "whole");
        }
    }
}

TEST(WebCellView, ABrowserIsSentTheScreenOnceThenOnlyWhatChanged) {
    Screen s;
    s.clear_all(0x07);
    put(s, 1, 1, "Top : John Smith", 0x1F);
    put(s, 25, 1, "status", 0x70);
    s.set_cursor(13, 1);
    Renderer renderer(ColourMode::Ansi16);
    CellView view;
    CellViewUpdate update;
    BrowserScreen browser;

    view.feed(renderer.update(s));
    std::string first = update.next(view, 3);
    EXPECT_EQ(nlohmann::json::parse(first)["full"], true);
    EXPECT_EQ(apply_message(browser, first), CellView::kRows * CellView::kCols);
    EXPECT_TRUE(same(browser, view));
    EXPECT_EQ(browser.cursor, nlohmann::json::array({12, 0}));
    EXPECT_EQ(update.next(view, 3), "") << "nothing changed";

    // The sysop types two letters in a colour of their own; the status
    // changes one cell.
    put(s, 13, 1, "hi", 0x0E);
    s.set(25, 6, Cell{'!', 0x70});
    s.set_cursor(13, 3);
    view.feed(renderer.update(s));
    std::string second = update.next(view, 3);
    nlohmann::json m = nlohmann::json::parse(second);
    EXPECT_EQ(m["full"], false);
    EXPECT_EQ(m["runs"], nlohmann::json::parse(R"([[12,0,"hi",14],[24,5,"!",112]])")) << second;
    EXPECT_EQ(m["cursor"], nlohmann::json::array({12, 2}));
    EXPECT_EQ(apply_message(browser, second), 3);
    EXPECT_TRUE(same(browser, view));

    // The cursor alone, then hidden.
    view.feed("\x1b[1;1H");
    EXPECT_EQ(nlohmann::json::parse(update.next(view, 3))["runs"].size(), 0u);
    view.feed("\x1b[?25l");
    nlohmann::json hidden = nlohmann::json::parse(update.next(view, 3));
    EXPECT_TRUE(hidden["cursor"].is_null());
    EXPECT_EQ(update.next(view, 3), "");

    // A browser whose screen is unknown again gets it whole.
    update.invalidate();
    EXPECT_EQ(nlohmann::json::parse(update.next(view, 3))["full"], true);
}

}  // namespace
