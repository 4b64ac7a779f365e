// row_text of tests/support/test_text.h, out of line so that the header does
// not need the screen model. (The header itself is not included: its
// fixture() needs the test executables' QUORTELA_FIXTURES.)
#include <string>

#include "term/screen.h"

std::string row_text(const Screen &screen, int r) {
    std::string s;
    for (int c = 1; c <= Screen::kCols; ++c) s += static_cast<char>(screen.at(r, c).ch);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}
