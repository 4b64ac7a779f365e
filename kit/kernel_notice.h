// The kernel's own warnings (the caller's time nearly used up, no key for
// too long) as a one-row notice that leaves the door's screen as it was. The
// caller sees it on row 24 of his terminal, below the door's output area;
// the sysop sees it on the first status row. The door's rows, windows,
// cursors and colours on both screens are not touched. It comes down at the
// next key from either side or after kNoticeMs, and the caller's row goes
// back as the caller's model held it.
//
// A caller whose terminal cannot place the cursor gets the text in the
// stream of his lines instead, on both screens, as before a plain terminal
// has no layout to keep.
#pragma once
#include <cstdint>
#include <string>

constexpr int kNoticeRow = 24;
constexpr int64_t kNoticeMs = 10000;
constexpr uint8_t kNoticeColour = 0x4F;   // bright white on red

// Its state, KernelNotice, is in kit/kit_screens.h beside the screens it
// covers.

// Shows `text` (one line, no line ends) as the notice, in place of one
// still up.
void kernel_notice_show(const std::string &text);
// The notice that ends the call: shown as above, and the caller's cursor
// left right after its text, which stays up until the door has ended;
// od_exit then waits for the caller's line to take it and a little longer.
void kernel_notice_last(const std::string &text);
// Takes the notice down when it is up.
void kernel_notice_take_down();
// Once per kernel pass: down at `key_seen` or when its time is over.
void kernel_notice_tick(bool key_seen);
// Milliseconds until it comes down on its own, -1 when none is up.
int64_t kernel_notice_due_ms();
