// What the cell view's terminal emulator is fed: the door's bytes less the
// control sequences libvterm 0.1.4 cannot take (a program in the sysop's
// shell can print any of them):
// - a CSI sequence of more than 16 parameters or sub-parameters, which it
//   writes past its argument array for: dropped whole, up to its final byte;
// - REP (CSI n b, repeat the last character), which loops for ever when no
//   character came before it: done here instead, as the characters it
//   repeats;
// - the C1 controls in UTF-8 (U+0080 to U+009F, C2 80 to C2 9F): a C1 CSI,
//   DCS or OSC followed by ESC [ sends it to an address of nothing. The
//   door never sends them; a shell's program that prints one loses it.
//   Text reaches the emulator as whole characters only (a malformed or
//   cut-off one as U+FFFD): its decoder keeps a half-read character across
//   the controls, NULs and escapes that come between, and would complete
//   C2 (NUL, CR, ESC 7...) 9B into a C1 CSI.
// The emulator only ever gets whole CSI sequences, each looked at here: one
// cut off (by ESC, CAN, SUB or a byte above ASCII) does nothing, as on a
// terminal; a control inside one, or between its ESC and [, acts where it
// stands; DEL and bytes above ASCII there are dropped; an ESC, intermediates
// and [ (which the emulator also takes for a CSI sequence) is dropped whole. Everything else passes
// as it came, also when a sequence is split across reads.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "term/cp437.h"

class CellViewGuard {
public:
    // The most parameters a CSI sequence may carry.
    static constexpr int kMaxParameters = 16;
    // A longer one is garbage, dropped too.
    static constexpr size_t kMaxHeld = 256;
    // REP repeats at most a screenful.
    static constexpr int kMaxRepeat = 80 * 25;

    // Appends to `out` what of `bytes` may be fed.
    void filter(std::string_view bytes, std::string &out);

private:
    enum class State { Ground, Escape, EscapeMiddle, Csi, Dropping };
    void text(char ch, std::string &out);
    void finish_csi(char final_byte, std::string &out);

    State state_ = State::Ground;
    std::string held_;     // the CSI sequence read so far
    int separators_ = 0;
    Utf8Decoder utf8_;
    std::string last_;     // the last character drawn (UTF-8), what REP repeats
};
