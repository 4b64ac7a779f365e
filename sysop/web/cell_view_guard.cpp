#include "sysop/web/cell_view_guard.h"

#include <cstdint>

void CellViewGuard::text(char ch, std::string &out) {
    char32_t cps[2];
    int n = utf8_.feed(static_cast<uint8_t>(ch), cps);
    for (int i = 0; i < n; ++i) {
        char32_t cp = cps[i];
        if (cp >= 0x80 && cp <= 0x9F) continue;  // a C1 control: dropped
        utf8_append(out, cp);
        if (cp >= 0x20 && cp != 0x7F && cp != Utf8Decoder::kReplacement) {
            last_.clear();
            utf8_append(last_, cp);
        }
    }
}

void CellViewGuard::finish_csi(char final_byte, std::string &out) {
    // held_ is ESC [ and the parameter bytes.
    std::string_view params = std::string_view(held_).substr(2);
    bool plain = params.find_first_not_of("0123456789;:") == std::string_view::npos;
    if (final_byte != 'b' || !plain) {
        out += held_;
        out += final_byte;
        return;
    }
    int count = 0;
    for (char c : params) {
        if (c < '0' || c > '9') break;
        count = count * 10 + (c - '0');
        if (count > kMaxRepeat) count = kMaxRepeat;
    }
    if (count == 0) count = 1;
    if (last_.empty()) return;
    for (int i = 0; i < count; ++i) out += last_;
}

void CellViewGuard::filter(std::string_view bytes, std::string &out) {
    for (char ch : bytes) {
        const uint8_t b = static_cast<uint8_t>(ch);
        switch (state_) {
        case State::Ground:
            // An ESC waits until the byte after it says whether a CSI
            // sequence begins. A character cut short by it was never given
            // out.
            if (b == 0x1B) {
                state_ = State::Escape;
                utf8_.reset();
            } else {
                text(ch, out);
            }
            break;
        case State::Escape:
            // The ESC stays held while bytes come that do not end it: a
            // control acts where it stands, DEL and bytes above ASCII are
            // nothing here (the emulator would let them by too, and then
            // take an ESC [ that no check saw).
            if (b == '[') {
                state_ = State::Csi;
                held_ = "\x1b[";
                separators_ = 0;
            } else if (b == 0x18 || b == 0x1A) {
                state_ = State::Ground;  // CAN, SUB: no sequence
            } else if (b == 0x1B) {
                // That one ends with nothing (as on a terminal), this one is
                // held: a lone ESC given out would begin whatever came next.
            } else if (b < 0x20) {
                out += ch;
            } else if (b < 0x30) {
                state_ = State::EscapeMiddle;  // an intermediate: ESC # 8 and the like
                held_ = "\x1b";
                held_ += ch;
            } else if (b < 0x7F) {
                out += '\x1b';
                out += ch;
                state_ = State::Ground;
            }
            break;
        case State::EscapeMiddle:
            // The emulator takes a [ after intermediates as a CSI sequence
            // too; no terminal has one, so it is dropped whole.
            if (b == '[' || held_.size() >= kMaxHeld) {
                state_ = State::Dropping;
                held_.clear();
            } else if (b >= 0x20 && b < 0x30) {
                held_ += ch;
            } else if (b >= 0x30 && b < 0x7F) {
                out += held_;
                out += ch;
                held_.clear();
                state_ = State::Ground;
            } else if (b == 0x1B || b == 0x18 || b == 0x1A) {
                held_.clear();
                state_ = b == 0x1B ? State::Escape : State::Ground;
            } else if (b < 0x20) {
                out += ch;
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
                if (state_ == State::Csi) finish_csi(ch, out);
                held_.clear();
                state_ = State::Ground;
            } else if (b == 0x7F) {
                // Ignored inside a sequence.
            } else if (b == 0x1B || b == 0x18 || b == 0x1A || b >= 0x80) {
                // Cut off: the sequence does nothing. ESC begins another;
                // CAN and SUB end it; a byte above ASCII is dropped with it.
                held_.clear();
                state_ = b == 0x1B ? State::Escape : State::Ground;
            } else {
                // Any other control acts where it stands; the sequence goes on
                // and acts at its final byte, so the control goes first.
                out += ch;
            }
            break;
        }
    }
}
