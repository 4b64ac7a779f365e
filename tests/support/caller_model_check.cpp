/*
 * Replays all the bytes sent to a caller into a fresh terminal chosen by the caller's kind, then
 * compares that terminal with the kit's model. Both kinds of terminal reach one shared comparison
 * through a small lambda that yields a byte and an attribute per cell.
 */
#include "tests/support/caller_model_check.h"

#include "term/screen.h"
#include "tests/support/caller_screen.h"
#include "tests/support/vterm_screen.h"

namespace {

struct Seen {
    uint8_t ch;
    int attr;
};

// Stops at the first differing cell, going row by row from 1,1, and looks at the cursor only once
// all cells agree. The dump is appended to the failure text.
template <class CellAt>
::testing::AssertionResult compare(const Screen &model, CellAt seen, int row, int col,
                                   bool cursor_known, const std::string &dump) {
    for (int r = 1; r <= Screen::kRows; ++r)
        for (int c = 1; c <= Screen::kCols; ++c) {
            const Cell &cell = model.at(r, c);
            Seen s = seen(r, c);
            // For a blank, 0x07 and 0x0F both mask to 0x00 and agree, while 0x17 gives 0x10 and
            // differs from 0x07. Any other character needs all eight attribute bits equal.
            int mask = cell.ch == ' ' ? 0x70 : 0xFF;
            if (s.ch != cell.ch || (s.attr & mask) != (cell.attr & mask))
                return ::testing::AssertionFailure()
                       << "caller's model, cell " << r << "," << c << ": terminal shows byte "
                       << int(s.ch) << " attr " << s.attr << ", model holds byte " << int(cell.ch)
                       << " attr " << int(cell.attr) << "\n"
                       << dump;
        }
    if (cursor_known && (row != model.row() || col != model.col()))
        return ::testing::AssertionFailure()
               << "caller's model has the cursor at " << model.row() << "," << model.col()
               << ", the terminal at " << row << "," << col << "\n"
               << dump;
    return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult caller_model_matches(const std::string &sent, CallerKind kind,
                                                const Screen &model, bool utf8) {
    // Success here means that nothing was compared.
    if (kind == CallerKind::Rip) return ::testing::AssertionSuccess();
    if (utf8 && kind != CallerKind::Ansi) return ::testing::AssertionSuccess();
    if (kind == CallerKind::Ansi) {
#if defined(QUORTELA_HAVE_VTERM)
        VtermScreen vt(utf8 ? VtermScreen::Input::Utf8 : VtermScreen::Input::Cp437);
        vt.feed(sent);
        // With a wrap pending in the last column a VT terminal has not moved
        // on yet where a PC-style one has: the cursor is then not compared.
        bool cursor_known = vt.cursor_col() < Screen::kCols;
        return compare(
            model, [&](int r, int c) { return Seen{vt.cp437(r, c), vt.attr(r, c)}; },
            vt.cursor_row(), vt.cursor_col(), cursor_known, vt.dump());
#else
        // Without libvterm an ANSI caller passes unchecked.
        return ::testing::AssertionSuccess();
#endif
    }
    CallerScreen decoded(kind == CallerKind::Avatar ? CallerScreen::Mode::Avatar
                                                    : CallerScreen::Mode::Plain);
    // The decoder starts empty, so sent must hold the output from the start of the session, not
    // just the latest part.
    decoded.feed(sent);
    std::string dump;
    for (int r = 1; r <= Screen::kRows; ++r) dump += decoded.row_text(r) + "\n";
    return compare(
        model, [&](int r, int c) { return Seen{decoded.at(r, c).ch, decoded.at(r, c).attr}; },
        decoded.row(), decoded.col(), true, dump);
}
