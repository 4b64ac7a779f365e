// The sysop's console: shows the local screen and gives the local keys as
// 16-bit BIOS key codes (scan code in the high byte). Backends: a Linux
// terminal, a Unix socket a sysop attaches to, a named tty device, none.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "pc/console_wire.h"
#include "pc/pollable.h"

class Screen;

// What a door tells a sysop's tool that asks about it (quortela nodes).
struct NodeStatus {
    int node = 0;
    std::string user;
    DoorState state = DoorState::Other;
    int minutes_left = 0;
};

// Waited on as a Pollable: its timeout_ms() is when it needs on_ready(0)
// again (a lone Escape waiting for its time-out).
class Console : public Pollable {
public:

    // BIOS keyboard: is a key waiting (reading the terminal without
    // blocking), and take it (0 when none).
    virtual bool key_waiting() = 0;
    virtual uint16_t read_key() = 0;
    // A key decoded already from what on_ready() read: the kernel asks this,
    // so the terminal is read only when poll() said it holds something.
    virtual bool key_ready() { return key_waiting(); }

    // Bring the sysop's display up to date with `screen` (only what changed).
    // `status_row` holds on its row 24 the status line in one row, for a
    // terminal of 24 rows: shown there in place of rows 24 and 25, on that
    // terminal alone (null: none).
    virtual void show(const Screen &screen, const Screen *status_row = nullptr) = 0;
    virtual void bell() = 0;

    // Around a shell run on the console: give the terminal its own mode,
    // then take it back and redraw everything.
    virtual void suspend() {}
    virtual void resume() {}
    // Put the terminal back as it was found; safe to call more than once.
    virtual void restore() {}
    // A terminal fd the shell can run on, -1 when none.
    virtual int tty_fd() const { return -1; }
    // False when the sysop's shell cannot run now (nobody is attached to a
    // socket console).
    virtual bool shell_possible() const { return true; }
    // Why the sysop's shell key is refused to whoever types now (a notice
    // for the status rows), "" when it is not.
    virtual std::string shell_refusal() const { return ""; }

    // A newer door of the same node took this console over: the door is an
    // orphan and ends as on carrier loss.
    virtual bool replaced() const { return false; }
    // Where a console asked about the door gets the answer.
    virtual void set_status_source(std::function<NodeStatus()>) {}
    // A page starts ringing: a console that has watchers tells them.
    virtual void page_started(const std::string & /*user*/, const std::string & /*reason*/) {}
    // The machine's speaker starts a tone: a console whose sysop cannot
    // hear that speaker (attached from elsewhere) rings the sysop's bell.
    virtual void tone_started() {}
};
