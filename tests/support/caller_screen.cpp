/*
 * Turns a caller's byte stream into a PC screen with one small state machine. feed() hands each
 * byte to the handler of the current state; ground() spots the bytes that open a sequence in the
 * current mode and passes the rest to text(). csi_final() and avatar_run() carry out a sequence
 * once its last byte is in, and all of them draw on the one Screen held in screen_. The state and
 * the bytes read so far live in members, so a sequence cut off at the end of one feed() call goes
 * on in the next.
 */
#include "tests/support/caller_screen.h"

#include "term/screen.h"

#include <algorithm>
#include <vector>

namespace {
// PC colour <-> ANSI colour digit (bits 0 and 2 swapped; its own inverse).
constexpr uint8_t kColourMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr uint8_t ESC = 0x1B, FF = 0x0C, AVT_V = 0x16, AVT_Y = 0x19;
// Stands for a bare ^Y while its two bytes are read (^V^Y is command 0x19).
constexpr uint8_t kRepeat = 0xFF;
}  // namespace

CallerScreen::ScreenBox::ScreenBox() : p(std::make_unique<Screen>()) {}
CallerScreen::ScreenBox::ScreenBox(const ScreenBox &o) : p(std::make_unique<Screen>(*o.p)) {}
// Copies into the Screen already held, so a reference taken from screen() stays good across an
// assignment. As the copy operations are declared, there is no implicit move: moving a
// CallerScreen copies its screen too, and p is never left null.
CallerScreen::ScreenBox &CallerScreen::ScreenBox::operator=(const ScreenBox &o) {
    *p = *o.p;
    return *this;
}
// Defined here and not in the header because unique_ptr needs the complete Screen type to delete
// it.
CallerScreen::ScreenBox::~ScreenBox() = default;

CallerScreen::CallerScreen(Mode mode) : mode_(mode) { reset(); }

Cell CallerScreen::at(int row, int col) const { return screen_->at(row, col); }
int CallerScreen::row() const { return screen_->row(); }
int CallerScreen::col() const { return screen_->col(); }
uint8_t CallerScreen::attr() const { return screen_->attr(); }

// The mode is kept. csi_bad_ and the AVATAR fields need no clearing, as each is set again when the
// next sequence starts.
void CallerScreen::reset() {
    *screen_ = Screen();
    screen_->set_output_window(1, Screen::kRows);  // the caller's screen scrolls all 25 rows
    screen_->clear_all(0x07);
    screen_->set_attr(0x07);
    state_ = State::Ground;
    params_.clear();
    insert_ = false;
    saved_row_ = saved_col_ = 1;
}

std::string CallerScreen::row_text(int row) const {
    std::string s;
    for (int c = 1; c <= Screen::kCols; ++c) s += static_cast<char>(screen_->at(row, c).ch);
    // On a blank row find_last_not_of() gives npos, and npos + 1 wraps to 0, so the whole string
    // is erased and the result is empty.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// Searches row by row, so text that wraps onto the next row is not found. The rows come trimmed: a
// search text ending in blanks matches only where something follows those blanks on the row.
bool CallerScreen::contains(std::string_view t) const {
    for (int r = 1; r <= Screen::kRows; ++r)
        if (row_text(r).find(t) != std::string::npos) return true;
    return false;
}

void CallerScreen::feed(std::string_view bytes) {
    for (char ch : bytes) {
        // char may be signed; without the cast a byte such as 0xB0 would turn negative and fail
        // the range tests below.
        uint8_t b = static_cast<uint8_t>(ch);
        switch (state_) {
        case State::Ground: ground(b); break;
        case State::Esc:
            if (b == '[') {
                state_ = State::Csi;
                params_.clear();
                csi_bad_ = false;
            } else {
                // ESC 7 / ESC 8 behave as CSI s / CSI u on BBS terminals;
                // any other escape is dropped with its byte.
                if (b == '7') { saved_row_ = screen_->row(); saved_col_ = screen_->col(); }
                if (b == '8') screen_->set_cursor(saved_row_, saved_col_);
                state_ = State::Ground;
            }
            break;
        case State::Csi:
            if (b >= 0x30 && b <= 0x3F) {
                params_ += static_cast<char>(b);
            } else if (b >= 0x20 && b <= 0x2F) {
                // Reading goes on to the final byte so that none of the sequence reaches the
                // screen: ESC [ 2 space q is swallowed whole.
                csi_bad_ = true;  // intermediates: a sequence this terminal does not know
            } else if (b >= 0x40 && b <= 0x7E) {
                state_ = State::Ground;
                if (!csi_bad_) csi_final(b);
            } else {
                // Malformed: abandon the sequence and take the byte as it is.
                state_ = State::Ground;
                // Runs after the state is back to Ground because ground() may open a new sequence:
                // in ESC [ 3 ESC [ H the second ESC starts the cursor move instead of being lost.
                ground(b);
            }
            break;
        case State::AvtV: avatar_start(b); break;
        case State::AvtArgs: avatar_arg(b); break;
        }
    }
}

// A byte that opens a sequence in one mode is plain output in the others: ESC goes to text() in
// Avatar and Plain mode, ^V and ^Y do so in Ansi and Plain mode.
void CallerScreen::ground(uint8_t b) {
    if (mode_ == Mode::Ansi && b == ESC) { state_ = State::Esc; return; }
    if (mode_ == Mode::Avatar) {
        if (b == AVT_V) { state_ = State::AvtV; return; }
        if (b == AVT_Y) {
            avt_cmd_ = kRepeat;
            avt_args_.clear();
            avt_need_ = 2;
            state_ = State::AvtArgs;
            return;
        }
        if (b == FF) {
            // AVATAR's clear screen also sets the attribute to 3.
            screen_->set_attr(0x03);
            screen_->clear_all(0x03);
            insert_ = false;
            return;
        }
    }
    text(b);
}

void CallerScreen::text(uint8_t b) {
    if (b == FF) {  // ANSI-BBS and plain: clear and home in the current attribute
        screen_->clear_all(screen_->attr());
        return;
    }
    if (b == '\t') {
        // Tab stops are columns 1, 9, 17 and so on. From column 8 this gives 9, and from column 9
        // it gives 17; from 73 onwards it gives 81, which is cut to the last column.
        int next = ((screen_->col() - 1) / 8 + 1) * 8 + 1;
        screen_->set_cursor(screen_->row(), std::min(next, Screen::kCols));
        return;
    }
    if (insert_ && b >= 0x20) {
        int r = screen_->row();
        // Goes from the right edge leftwards so that each cell is copied before it is overwritten.
        // The character in the last column falls off, and with the cursor there nothing is
        // shifted.
        for (int c = Screen::kCols; c > screen_->col(); --c) screen_->set(r, c, screen_->at(r, c - 1));
    }
    screen_->put(b);
}

// --- ANSI -----------------------------------------------------------------

namespace {
// Gives one number for each field between semicolons, with 0 for an empty field: "12;;5" gives 12,
// 0, 5 and "5;" gives 5, 0. An empty string gives no fields at all, which lets callers tell a
// missing parameter from a 0. Values stop at 9999, so a long run of digits cannot overflow the
// int.
std::vector<int> split_params(const std::string &p) {
    std::vector<int> out;
    if (p.empty()) return out;
    int v = 0;
    bool any = false;
    for (char c : p) {
        if (c == ';') {
            out.push_back(any ? v : 0);
            v = 0;
            any = false;
        } else if (c >= '0' && c <= '9') {
            v = std::min(v * 10 + (c - '0'), 9999);
            any = true;
        }
    }
    out.push_back(any ? v : 0);
    return out;
}
}  // namespace

void CallerScreen::csi_final(uint8_t final) {
    if (!params_.empty() && (params_[0] == '?' || params_[0] == '=' || params_[0] == '>'))
        return;  // private modes: nothing that changes the picture
    std::vector<int> p = split_params(params_);
    // A 0 counts as missing, as ANSI cursor commands expect: both ESC [ H and ESC [ 0;0 H go to
    // row 1, column 1.
    auto arg = [&](size_t i, int def) { return (i < p.size() && p[i] != 0) ? p[i] : def; };
    int r = screen_->row(), c = screen_->col();
    uint8_t a = screen_->attr();
    switch (final) {
    case 'H':
    case 'f': screen_->set_cursor(arg(0, 1), arg(1, 1)); break;
    case 'A': screen_->set_cursor(r - arg(0, 1), c); break;
    case 'B': screen_->set_cursor(r + arg(0, 1), c); break;
    case 'C': screen_->set_cursor(r, c + arg(0, 1)); break;
    case 'D': screen_->set_cursor(r, c - arg(0, 1)); break;
    case 'J': {
        // Read without arg() because 0 is a real mode here, not a request for a default.
        int mode = p.empty() ? 0 : p[0];
        if (mode == 2) {
            screen_->clear_all(a);  // BBS terminals home the cursor too
        } else if (mode == 0) {
            screen_->clear_to_eol(a);
            // Blanks the rows below the cursor. On the last row the height is 0 and fill() does
            // nothing.
            fill(r + 1, 1, Screen::kRows - r, Screen::kCols, ' ');
        } else if (mode == 1) {
            fill(1, 1, r - 1, Screen::kCols, ' ');
            fill(r, 1, 1, c, ' ');
        }
        break;
    }
    case 'K': {
        int mode = p.empty() ? 0 : p[0];
        if (mode == 0) screen_->clear_to_eol(a);
        else if (mode == 1) fill(r, 1, 1, c, ' ');
        else if (mode == 2) fill(r, 1, 1, Screen::kCols, ' ');
        break;
    }
    case 'm': sgr(); break;
    // The same saved position serves ESC 7 and ESC 8, so either pair can restore what the other
    // saved. There is one slot: a second save replaces the first.
    case 's': saved_row_ = r; saved_col_ = c; break;
    case 'u': screen_->set_cursor(saved_row_, saved_col_); break;
    default: break;  // well-formed but unknown: dropped
    }
}

void CallerScreen::sgr() {
    std::vector<int> p = split_params(params_);
    if (p.empty()) p.push_back(0);
    uint8_t a = screen_->attr();
    // Parameters apply from left to right, each to the result of the one before. From 0x07,
    // "1;33;44" gives 0x0F, then 0x0E, then 0x1E. Parameter 7 swaps the two colours but leaves the
    // bright and blink bits in place: 0x1E becomes 0x69. Parameter 8 hides text by giving it the
    // background's colour: 0x17 becomes 0x11. Numbers not listed change nothing.
    for (int n : p) {
        if (n == 0) a = 0x07;
        else if (n == 1) a |= 0x08;
        else if (n == 2 || n == 22) a &= ~0x08;
        else if (n == 5 || n == 6) a |= 0x80;
        else if (n == 25) a &= ~0x80;
        else if (n == 7) a = (a & 0x88) | ((a & 0x07) << 4) | ((a >> 4) & 0x07);
        else if (n == 8) a = (a & 0xF8) | ((a >> 4) & 0x07);
        else if (n >= 30 && n <= 37) a = (a & 0xF8) | kColourMap[n - 30];
        else if (n == 39) a = (a & 0xF8) | 0x07;
        else if (n >= 40 && n <= 47) a = (a & 0x8F) | (kColourMap[n - 40] << 4);
        else if (n == 49) a &= 0x8F;
        else if (n >= 90 && n <= 97) a = (a & 0xF0) | 0x08 | kColourMap[n - 90];
    }
    screen_->set_attr(a);
}

// --- AVATAR ---------------------------------------------------------------

void CallerScreen::avatar_start(uint8_t cmd) {
    // Number of argument bytes for each command, indexed by the command byte. An entry must match
    // the highest arg() index that avatar_run() reads for that command, since arg() does no bounds
    // check.
    static constexpr size_t kArgs[] = {
        0, 1, 0, 0, 0, 0, 0, 0, 2, 0, 5, 5, 3, 4, 0,  // 0x00..0x0E
    };
    state_ = State::Ground;
    avt_cmd_ = cmd;
    avt_args_.clear();
    if (cmd == 0x19) {  // ^V^Y k pattern n: the length comes first
        avt_need_ = 1;
        state_ = State::AvtArgs;
        return;
    }
    // Must come before the table lookup, which has no entry above 0x0E.
    if (cmd == 0 || cmd > 0x0E) return;  // not a command: both bytes dropped
    avt_need_ = kArgs[cmd];
    if (avt_need_ == 0) avatar_run();
    else state_ = State::AvtArgs;
}

void CallerScreen::avatar_arg(uint8_t b) {
    avt_args_ += static_cast<char>(b);
    // The first byte is the pattern's length, so the full size is known only now: the length byte,
    // the pattern and the count. A length of 3 makes 1 + 3 + 1 = 5 bytes; a length of 0 makes 2
    // and repeats an empty pattern.
    if (avt_cmd_ == 0x19 && avt_args_.size() == 1) avt_need_ = 1 + b + 1;
    if (avt_args_.size() < avt_need_) return;
    // Back to Ground before the command runs, because ^V^Y calls feed() from inside avatar_run()
    // and its pattern must be decoded from a fresh start.
    state_ = State::Ground;
    avatar_run();
}

void CallerScreen::avatar_run() {
    auto arg = [&](size_t i) { return static_cast<uint8_t>(avt_args_[i]); };
    int r = screen_->row(), c = screen_->col();
    if (avt_cmd_ == kRepeat) {
        // ^Y c n: the character n times, both bytes unmasked. Does not end insert mode.
        uint8_t ch = arg(0);
        // Calls text() and not ground(), so a repeated 0x16 or 0x19 starts no command. A count of
        // 0 prints nothing.
        for (int i = 0; i < arg(1); ++i) text(ch);
        return;
    }
    if (avt_cmd_ == 0x19) {  // ^V^Y: the pattern goes back through the decoder
        // The pattern and the count are copied out first: a command inside the pattern clears
        // avt_args_ while the loop is still running.
        std::string pattern = avt_args_.substr(1, arg(0));
        int times = arg(avt_args_.size() - 1);
        for (int i = 0; i < times; ++i) feed(pattern);
        return;
    }
    insert_ = false;  // every other ^V command ends insert mode
    switch (avt_cmd_) {
    // The mask drops bit 7, so setting an attribute also ends blinking; command 0x02 turns it on
    // again.
    case 0x01: screen_->set_attr(arg(0) & 0x7F); break;
    case 0x02: screen_->set_attr(screen_->attr() | 0x80); break;
    case 0x03: if (r > 1) screen_->set_cursor(r - 1, c); break;
    case 0x04: if (r < Screen::kRows) screen_->set_cursor(r + 1, c); break;
    case 0x05: if (c > 1) screen_->set_cursor(r, c - 1); break;
    case 0x06: if (c < Screen::kCols) screen_->set_cursor(r, c + 1); break;
    case 0x07: screen_->clear_to_eol(screen_->attr()); break;
    case 0x08: screen_->set_cursor(arg(0) & 0x7F, arg(1) & 0x7F); break;
    case 0x09: insert_ = true; break;
    case 0x0A:
        // 0 lines blanks the whole area, as the BIOS scroll does.
        screen_->scroll_up(arg(2), arg(1), arg(4), arg(3), arg(0) ? arg(0) : Screen::kRows,
                          screen_->attr());
        break;
    // The bytes arrive as lines, top, left, bottom, right, hence the crossed indexes for this
    // order of parameters. A count of 0 goes through as it is, since scroll_down() handles it.
    case 0x0B: scroll_down(arg(2), arg(1), arg(4), arg(3), arg(0)); break;
    case 0x0C:  // exact counts (implementations disagree; the kit never sends it)
        screen_->set_attr(arg(0) & 0x7F);
        fill(r, c, arg(1), arg(2), ' ');
        break;
    case 0x0D:
        screen_->set_attr(arg(0) & 0x7F);
        fill(r, c, arg(2), arg(3), arg(1));
        break;
    case 0x0E:
        // Delete character: goes left to right so that each cell takes its right neighbour before
        // that one changes. The column freed at the end is blanked in the current attribute.
        for (int i = c; i < Screen::kCols; ++i) screen_->set(r, i, screen_->at(r, i + 1));
        screen_->set(r, Screen::kCols, Cell{' ', screen_->attr()});
        break;
    default: break;
    }
}

void CallerScreen::scroll_down(int left, int top, int right, int bottom, int lines) {
    left = std::clamp(left, 1, Screen::kCols);
    // Limited from below by the clamped left edge, so a reversed window shrinks to one column
    // instead of giving clamp() an invalid range. The bottom edge is held to the top in the same
    // way.
    right = std::clamp(right, left, Screen::kCols);
    top = std::clamp(top, 1, Screen::kRows);
    bottom = std::clamp(bottom, top, Screen::kRows);
    int height = bottom - top + 1;
    if (lines <= 0 || lines > height) lines = height;  // 0 blanks the area, like the BIOS
    // Works upwards so that source rows are read before they are overwritten. With top 5, bottom
    // 10 and 2 lines, row 10 takes row 8, row 7 takes row 5, and rows 6 and 5 become blank.
    for (int r = bottom; r >= top; --r)
        for (int c = left; c <= right; ++c)
            screen_->set(r, c, r - lines >= top ? screen_->at(r - lines, c) : Cell{' ', screen_->attr()});
}

// Draws a block in the current attribute, cut off at the right and bottom edges. There is no lower
// check, so row and col must be at least 1; a height or width of 0 draws nothing.
void CallerScreen::fill(int row, int col, int rows, int cols, uint8_t ch) {
    for (int r = row; r < row + rows && r <= Screen::kRows; ++r)
        for (int c = col; c < col + cols && c <= Screen::kCols; ++c)
            screen_->set(r, c, Cell{ch, screen_->attr()});
}
