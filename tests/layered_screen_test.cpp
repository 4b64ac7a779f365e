#include "term/layered_screen.h"

#include <gtest/gtest.h>

#include <random>

#include "term/screen.h"

namespace {
// Rows above the layer's first row from the base, the rest from the layer;
// cursor and colour from the base.
void expect_composed(const Screen &shown, const Screen &base, const Screen &layer, int first_row) {
    for (int r = 1; r <= Screen::kRows; ++r)
        for (int c = 1; c <= Screen::kCols; ++c)
            ASSERT_EQ(shown.at(r, c), (r >= first_row ? layer : base).at(r, c)) << r << "," << c;
    EXPECT_EQ(shown.row(), base.row());
    EXPECT_EQ(shown.col(), base.col());
    EXPECT_EQ(shown.attr(), base.attr());
}

void scribble(std::mt19937 &rng, Screen &s) {
    for (int i = 0, n = 1 + static_cast<int>(rng() % 8); i < n; ++i)
        s.set(1 + rng() % 25, 1 + rng() % 80,
              Cell{static_cast<uint8_t>('a' + rng() % 26), static_cast<uint8_t>(rng() & 0xFF)});
}
}  // namespace

TEST(LayeredScreen, FollowsEditsCopiesAndReplacedScreens) {
    std::mt19937 rng(11);
    LayeredScreen layered(24);
    Screen base, layer, spare;
    for (int step = 0; step < 400; ++step) {
        switch (rng() % 7) {
        case 0: spare = base; scribble(rng, spare); break;
        case 1: base = spare; break;                // a whole screen put back
        case 2: base = Screen(); break;             // a fresh one
        case 3: base.scroll_up(1, 1, 80, 23, 1, 0x07); break;
        case 4: scribble(rng, layer); break;
        case 5: base.set_cursor(1 + rng() % 25, 1 + rng() % 80); base.set_attr(rng() & 0xFF); break;
        default: scribble(rng, base);
        }
        const Screen &shown = layered.compose(base, layer);
        expect_composed(shown, base, layer, 24);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(LayeredScreen, VersionMovesOnlyWhenWhatIsShownChanged) {
    LayeredScreen layered(24);
    Screen base, layer;
    base.set(3, 3, Cell{'x', 0x07});
    const uint64_t v = layered.compose(base, layer).version();
    // Under the layer: the base's row 24 is not shown.
    base.set(24, 1, Cell{'h', 0x07});
    EXPECT_EQ(layered.compose(base, layer).version(), v);
    // Set to what it already was.
    base.set(3, 3, Cell{'x', 0x07});
    EXPECT_EQ(layered.compose(base, layer).version(), v);
    layer.set(25, 1, Cell{'s', 0x70});
    const Screen &shown = layered.compose(base, layer);
    EXPECT_NE(shown.version(), v);
    EXPECT_EQ(shown.at(25, 1), (Cell{'s', 0x70}));
}
