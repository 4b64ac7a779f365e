// What the cell view's terminal emulator is fed: the door's bytes less the
// control sequences it cannot take. libvterm 0.1.4 writes past its argument
// array on a CSI sequence of more than 16 parameters or sub-parameters (a
// program in the sysop's shell can print one); such a sequence is dropped
// whole, up to its final byte, here. Everything else passes as it came,
// also when a sequence is split across reads.
#pragma once
#include <string>
#include <string_view>

class CellViewGuard {
public:
    // The most parameters a CSI sequence may carry.
    static constexpr int kMaxParameters = 16;
    // A longer one is garbage, dropped too.
    static constexpr size_t kMaxHeld = 256;

    // Appends to `out` what of `bytes` may be fed.
    void filter(std::string_view bytes, std::string &out);

private:
    enum class State { Ground, Escape, Csi, Dropping };
    State state_ = State::Ground;
    std::string held_;     // the CSI sequence read so far
    int separators_ = 0;
};
