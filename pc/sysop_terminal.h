// One sysop's terminal as a console drives it, the same for the terminal
// the door runs on and for a client attached to the console socket: what it
// shows (its size, its colours, the notice of a terminal too small), the
// keys typed on it, and the bytes on their way to it.
//
// At most one frame is pending: while the terminal is behind no frame is
// made, and the next one carries every change made meanwhile. Bells queue
// behind it up to kMaxPending; a terminal that takes nothing gets no more.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "term/console_view.h"
#include "term/keys.h"

class SysopTerminal {
public:
    static constexpr size_t kMaxPending = 1 << 20;

    // `detachable`: the sysop can leave with Ctrl-] (an attach), and the
    // notice says so.
    SysopTerminal(ColourMode mode, bool detachable) : view_(mode, detachable) {}

    // The terminal's size, drawn whole next (it may have reflowed what it
    // showed). Once it is too small for the chat the sysop cannot see what
    // a key would do: none is taken, and none half-read turns into a lone
    // Escape.
    void resize(int columns, int rows);
    int columns() const { return view_.columns(); }
    int rows() const { return view_.rows(); }
    bool usable() const { return view_.usable(); }
    void set_mode(ColourMode mode) { view_.set_mode(mode); }
    // What the terminal shows is unknown: the next frame is drawn whole.
    void invalidate() { view_.invalidate(); }
    // The view itself: a size set here keeps the keys typed so far.
    ConsoleView &view() { return view_; }

    // Keys typed on it: decoded while it is large enough, dropped while the
    // notice shows.
    void type(std::string_view bytes, int64_t now_ms);
    KeyDecoder &keys() { return keys_; }
    const KeyDecoder &keys() const { return keys_; }

    // The bytes not yet taken by the terminal.
    std::string &output() { return out_; }
    bool behind() const { return !out_.empty(); }
    void send(std::string_view bytes) { out_.append(bytes); }
    // False when it was behind: no frame made.
    bool frame(const Screen &screen, const Screen *status_row, const std::string &first_line);
    // Queued unless kMaxPending bytes wait already.
    void bell();

private:
    ConsoleView view_;
    KeyDecoder keys_;
    std::string out_;
};
