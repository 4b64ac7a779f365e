// The caller's connection. The kernel polls it, hands it output and takes
// decoded key bytes from it. One implementation per connection kind
// (stdio, inherited fd, serial, tcp, listen).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pc/pollable.h"

class Clock;
class Waiter;

// Waited on as a Pollable (poll_fd() may be a helper descriptor).
class Line : public Pollable {
public:

    // Bytes received from the caller (telnet commands already stripped),
    // oldest first, for the kit's key decoder; the returned bytes are
    // consumed.
    virtual std::string take_input() = 0;
    // True when input is waiting in take_input() without polling.
    virtual bool input_pending() const = 0;

    // Queue output for the caller. Never blocks; the queue is bounded and
    // drops the oldest bytes only if the caller stops reading altogether.
    virtual void send(std::string_view bytes) = 0;
    // From now on the kit's CP437 output goes to the caller as UTF-8 (on),
    // or as it stands (off): the charset the caller's terminal was found to
    // show.
    virtual void set_output_utf8(bool /*on*/) {}
    // Write what is queued, waiting at most timeout_ms.
    virtual void flush(int timeout_ms) = 0;
    // The clock and the waiter flush() waits with (until given: a real
    // waiter, in the monotonic clock's time).
    virtual void wait_with(Clock & /*clock*/, Waiter & /*waiter*/) {}
    // Output the far end has not taken yet: what is queued here and, where
    // the system tells, what it still holds for the line (a socket's send
    // queue, a serial port's output buffer, a pipe's unread bytes). 0 once
    // all is out or when nothing can be known (a pseudo-terminal).
    virtual size_t unsent() const { return 0; }

    // While on, the line reads nothing more from the caller (the kit's input
    // buffer is full): the bytes wait in the connection, and poll_events()
    // stops asking for input.
    virtual void hold_input(bool /*on*/) {}

    virtual bool carrier() const = 0;
    virtual void hangup() = 0;
    // Give the terminal back as it was found (raw mode off and the like).
    virtual void restore() {}

    // The descriptors the caller is on, so the sysop's console keeps off
    // them (poll_fd() may be a helper descriptor). -1 when there are none.
    virtual int input_fd() const { return -1; }
    virtual int output_fd() const { return -1; }
};
