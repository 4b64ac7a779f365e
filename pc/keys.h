// What a Linux terminal sends for the sysop's keys, turned into the 16-bit
// BIOS key codes a PC keyboard gives (scan code in the high byte, character
// in the low byte). Pure: bytes and the time they came in, keys out.
//
// Understood: printable ASCII and control bytes with their US-layout scan
// codes; DEL (what Linux terminals send for Backspace) as Backspace 0x0E08;
// ESC + key as Alt + key; the function, cursor and editing key sequences of
// xterm, VTE, the Linux console, tmux, screen, PuTTY and rxvt with their
// Shift/Ctrl/Alt modifiers; UTF-8 characters as their CP437 byte (scan 0),
// '?' where CP437 has none. A lone ESC is the Escape key once no further
// byte came within the escape timeout. Unknown sequences are swallowed.
// xterm's 8-bit meta (Alt setting bit 7) is not read: it cannot be told from
// accented letters typed in UTF-8.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "kit/term/cp437.h"

class KeyDecoder {
public:
    static constexpr int kEscapeTimeoutMs = 50;
    static constexpr size_t kMaxSequence = 32;  // longer escape sequences are garbage
    static constexpr size_t kMaxQueued = 1024;  // keys beyond this are dropped: readers stop short of it

    explicit KeyDecoder(int escape_timeout_ms = kEscapeTimeoutMs)
        : timeout_(escape_timeout_ms) {}

    // Bytes read from the terminal at `now_ms`.
    void feed(std::string_view bytes, int64_t now_ms);
    void feed_byte(uint8_t byte, int64_t now_ms);
    // Settles an escape sequence that stayed incomplete past its deadline: a
    // lone ESC becomes the Escape key, ESC [ and ESC O Alt-[ and Alt-O.
    void expire(int64_t now_ms);
    // Milliseconds from `now_ms` until expire() has work; -1 for none.
    int timeout_ms(int64_t now_ms) const;

    bool has_key() const { return !keys_.empty(); }
    size_t queued() const { return keys_.size(); }
    uint16_t take_key();  // 0 when none
    // Forget a half-read sequence and every queued key.
    void reset();

private:
    enum class State { Ground, Esc, Csi, CsiLinux, Ss3, Skip };

    void ground(uint8_t byte);
    void after_esc(uint8_t byte);
    void in_csi(uint8_t byte);
    void in_ss3(uint8_t byte);
    void finish_csi(uint8_t final_byte);
    void finish_ss3(uint8_t final_byte);
    void text_char(char32_t cp);
    void push(uint16_t code);

    int timeout_;
    State state_ = State::Ground;
    std::string seq_;          // parameter and intermediate bytes of the sequence
    int64_t deadline_ = -1;    // when an incomplete sequence is settled
    bool drop_char_ = false;   // ESC + a UTF-8 character: Alt + that has no code
    Utf8Decoder utf8_;
    std::deque<uint16_t> keys_;
};

// The BIOS code of a single byte the terminal sent outside any sequence
// (ASCII with its scan code, control bytes, DEL as Backspace); 0 for bytes
// with no key (0x80-0xFF).
uint16_t bios_code_for_byte(uint8_t byte);
// The BIOS code of Alt + a byte following ESC; 0 when the PC has none.
uint16_t bios_alt_code(uint8_t byte);
