// The sysop's console on a Linux terminal: raw mode and the alternate screen
// while the door runs, the local screen drawn incrementally, keys decoded to
// BIOS codes. The terminal is put back as it was found by restore(), by the
// destructor, and from a signal handler through tty_console_emergency_restore().
//
// Output never blocks the door: the descriptor is non-blocking and at most one
// frame is pending; while the terminal is behind, show() waits and the next
// frame it draws carries every change made meanwhile.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <termios.h>

#include "pc/clock.h"

class Waiter;
#include "pc/console.h"
#include "term/colour_mode.h"

class SysopTerminal;

class TtyConsole : public Console {
public:
    // At the end: how long the last frame may take, then the restore.
    static constexpr int kLastFrameMs = 200;
    static constexpr int kRestoreMs = 2000;

    // Takes a terminal descriptor of the console's own (closed when the
    // console goes if `owns_fd`). Null with `error` set when it is no
    // terminal or its mode cannot be set. `clock` times the Escape key (null:
    // the monotonic clock). `waiter`, in `clock`'s time, waits for the
    // terminal to take the last output as it closes (null: a real waiter, in
    // the monotonic clock's).
    static std::unique_ptr<TtyConsole> open_fd(int fd, bool owns_fd, ColourMode mode,
                                               std::string &error, Clock *clock = nullptr,
                                               Waiter *waiter = nullptr);
    // Opens a terminal device by name (/dev/tty, /dev/pts/3).
    static std::unique_ptr<TtyConsole> open_path(const std::string &path, ColourMode mode,
                                                 std::string &error);
    // 24-bit colour when the environment says the terminal has it
    // (wire::colours_from_env), else the 16 ANSI colours.
    static ColourMode colour_mode_from_env();

    ~TtyConsole() override;

    int poll_fd() const override;
    short poll_events() const override;
    void on_ready(short revents) override;
    int timeout_ms() const override;
    bool key_waiting() override;
    uint16_t read_key() override;
    bool key_ready() override;
    void show(const Screen &screen, const Screen *status_row = nullptr) override;
    void bell() override;
    void suspend() override;
    void resume() override;
    void restore() override;
    int tty_fd() const override { return fd_; }

    // The terminal went away (hang-up, read error): nothing more is drawn or read.
    bool gone() const { return gone_; }
    bool raw() const { return raw_; }

private:
    TtyConsole(int fd, bool owns, ColourMode mode, Clock *clock, Waiter *waiter);
    bool enter(std::string &error);  // raw mode, alternate screen
    void leave();                    // the terminal as it was found
    void read_input();
    void queue(const std::string &bytes);
    void flush();                    // what the terminal takes without waiting
    void drain(int timeout_ms);      // waits up to timeout_ms for the rest
    void read_size();
    void check_resize();             // after SIGWINCH: the new size, drawn whole
    void discard_input();            // keys typed while the notice shows
    int64_t now() const;

    int fd_;
    bool owns_;
    Clock *clock_;
    Waiter *waiter_;
    struct termios saved_ {};
    int saved_flags_ = 0;
    bool raw_ = false;
    bool gone_ = false;
    std::unique_ptr<SysopTerminal> term_;  // its size, what it shows, its keys, its pending output
};

// Puts the terminal of the console in use back as it was found; only
// async-signal-safe calls. Does nothing when none is in raw mode.
void tty_console_emergency_restore();
