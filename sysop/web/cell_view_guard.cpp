#include "sysop/web/cell_view_guard.h"

#include <cstdint>

void CellViewGuard::filter(std::string_view bytes, std::string &out) {
    for (char ch : bytes) {
        const uint8_t b = static_cast<uint8_t>(ch);
        switch (state_) {
        case State::Ground:
            // An ESC waits until the byte after it says whether a CSI
            // sequence begins.
            if (b == 0x1B) state_ = State::Escape;
            else out += ch;
            break;
        case State::Escape:
            if (b == '[') {
                state_ = State::Csi;
                held_ = "\x1b[";
                separators_ = 0;
            } else {
                out += '\x1b';
                if (b != 0x1B) {
                    out += ch;
                    state_ = State::Ground;
                }
            }
            break;
        case State::Csi:
        case State::Dropping:
            if (b >= 0x20 && b <= 0x3F) {  // parameters and intermediates
                if (state_ == State::Dropping) break;
                if (((b == ';' || b == ':') && ++separators_ >= kMaxParameters) || held_.size() >= kMaxHeld) {
                    state_ = State::Dropping;
                    held_.clear();
                    break;
                }
                held_ += ch;
            } else if (b >= 0x40 && b <= 0x7E) {  // the final byte
                if (state_ == State::Csi) {
                    out += held_;
                    out += ch;
                }
                held_.clear();
                state_ = State::Ground;
            } else if (b == 0x1B || b == 0x18 || b == 0x1A || b >= 0x7F) {
                // ESC, CAN, SUB and anything else out of place end the
                // sequence for the emulator too: what was held goes with it.
                if (state_ == State::Csi) out += held_;
                held_.clear();
                if (b == 0x1B) {
                    state_ = State::Escape;
                } else {
                    out += ch;
                    state_ = State::Ground;
                }
            } else {
                // Other controls act in the middle of a sequence, which goes on.
                if (state_ == State::Csi) {
                    out += held_;
                    held_.clear();
                }
                out += ch;
            }
            break;
        }
    }
}
