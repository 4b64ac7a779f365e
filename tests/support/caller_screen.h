// What a caller's terminal shows after receiving the door's bytes: a small
// decoder of ANSI-BBS, AVATAR/0+ or plain text into a 80x25 PC screen, for
// tests that check the caller's side of the door.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Held out of line: a test that only asks for rows of text builds without
// the screen model.
class Screen;
struct Cell;

class CallerScreen {
public:
    enum class Mode { Ansi, Avatar, Plain };

    explicit CallerScreen(Mode mode = Mode::Ansi);

    // Decode bytes as the terminal receives them; sequences may be split
    // between calls.
    void feed(std::string_view bytes);
    // Blank screen, attribute 07, cursor home, decoder state cleared.
    void reset();

    Mode mode() const { return mode_; }
    void set_mode(Mode m) { mode_ = m; state_ = State::Ground; }

    const Screen &screen() const { return *screen_; }
    Cell at(int row, int col) const;
    // The 80 characters of a row with trailing blanks trimmed.
    std::string row_text(int row) const;
    // True when some row holds `text`.
    bool contains(std::string_view text) const;
    int row() const;
    int col() const;
    uint8_t attr() const;

private:
    enum class State { Ground, Esc, Csi, AvtV, AvtArgs };

    void ground(uint8_t b);
    void text(uint8_t b);        // teletype output shared by every mode
    void csi_final(uint8_t final);
    void sgr();
    void avatar_start(uint8_t cmd);
    void avatar_arg(uint8_t b);
    void avatar_run();
    void scroll_down(int left, int top, int right, int bottom, int lines);
    void fill(int row, int col, int rows, int cols, uint8_t ch);

    // The screen, copied with the decoder as a value would be.
    struct ScreenBox {
        ScreenBox();
        ScreenBox(const ScreenBox &o);
        ScreenBox &operator=(const ScreenBox &o);
        ~ScreenBox();
        Screen *operator->() const { return p.get(); }
        Screen &operator*() const { return *p; }
        std::unique_ptr<Screen> p;
    };

    Mode mode_;
    ScreenBox screen_;
    State state_ = State::Ground;

    // ANSI sequence being read.
    std::string params_;
    bool csi_bad_ = false;
    int saved_row_ = 1, saved_col_ = 1;

    // AVATAR command being read.
    uint8_t avt_cmd_ = 0;
    size_t avt_need_ = 0;
    std::string avt_args_;
    bool insert_ = false;
};
