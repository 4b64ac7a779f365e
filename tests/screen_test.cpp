#include "term/screen.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

TEST(Screen, RowDifferenceNamesTheFirstAndLastChangedColumns) {
    struct Case {
        std::vector<int> cols;  // columns of row 5 changed
        int first, last;
    };
    const Case cases[] = {
        {{1}, 1, 1},          {{80}, 80, 80},     {{4}, 4, 4},     {{5}, 5, 5},
        {{4, 5}, 4, 5},       {{1, 80}, 1, 80},   {{12, 13, 40}, 12, 40},
        {{77, 78, 79}, 77, 79},
    };
    for (const Case &k : cases) {
        Screen a, b;
        for (int c : k.cols) b.set(5, c, Cell{'x', 0x07});
        int first = 0, last = 0;
        ASSERT_TRUE(a.row_difference(b, 5, first, last)) << k.first;
        EXPECT_EQ(first, k.first);
        EXPECT_EQ(last, k.last);
        EXPECT_FALSE(a.row_difference(b, 4, first, last));
    }
    // The colour alone is a difference; the same cell written again is not.
    Screen a, b;
    b.set(1, 9, Cell{' ', 0x1F});
    int first = 0, last = 0;
    ASSERT_TRUE(a.row_difference(b, 1, first, last));
    EXPECT_EQ(first, 9);
    b.set(1, 9, Cell{' ', 0x07});
    EXPECT_FALSE(a.row_difference(b, 1, first, last));
    EXPECT_FALSE(a.row_difference(b, 0, first, last));
    EXPECT_FALSE(a.row_difference(b, 26, first, last));
}

TEST(Screen, RowDifferenceAgreesWithACellByCellLook) {
    std::mt19937 rng(5);
    for (int round = 0; round < 500; ++round) {
        Screen a, b;
        for (int i = 0, n = static_cast<int>(rng() % 4); i < n; ++i)
            b.set(7, 1 + static_cast<int>(rng() % 80), Cell{static_cast<uint8_t>('a' + rng() % 3), 0x07});
        int want_first = 0, want_last = 0;
        for (int c = 1; c <= Screen::kCols; ++c)
            if (a.at(7, c) != b.at(7, c)) {
                if (!want_first) want_first = c;
                want_last = c;
            }
        int first = 0, last = 0;
        ASSERT_EQ(a.row_difference(b, 7, first, last), want_first != 0);
        if (want_first) {
            ASSERT_EQ(first, want_first);
            ASSERT_EQ(last, want_last);
        }
    }
}

TEST(Screen, RowsChangedNamesExactlyTheRowsTouchedSinceTheStampsWereTaken) {
    Screen s;
    uint64_t seen[Screen::kRows];
    auto take = [&] {
        for (int r = 1; r <= Screen::kRows; ++r) seen[r - 1] = s.row_version(r);
    };
    take();
    EXPECT_EQ(s.rows_changed(seen), 0u);
    // Each row alone, the first and last of every group of four among them.
    for (int r = 1; r <= Screen::kRows; ++r) {
        s.set(r, 80, Cell{'x', 0x07});
        EXPECT_EQ(s.rows_changed(seen), uint32_t{1} << (r - 1)) << "row " << r;
        take();
    }
    // Several at once, and a scroll that touches a block of rows.
    s.set(2, 1, Cell{'a', 0x07});
    s.set(25, 1, Cell{'b', 0x07});
    EXPECT_EQ(s.rows_changed(seen), (uint32_t{1} << 1) | (uint32_t{1} << 24));
    take();
    s.scroll_up(1, 5, 80, 12, 1, 0x07);
    EXPECT_EQ(s.rows_changed(seen), ((uint32_t{1} << 12) - 1) & ~((uint32_t{1} << 4) - 1));
    // A copy holds the same stamps: nothing changed between it and its source.
    Screen copy = s;
    take();
    EXPECT_EQ(copy.rows_changed(seen), 0u);
}

}  // namespace
