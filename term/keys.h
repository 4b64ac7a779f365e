// What a terminal sends for its keys, turned into the 16-bit BIOS key codes
// a PC keyboard gives (scan code in the high byte, character in the low
// byte). Pure: bytes and the time they came in, keys out. One decoder serves
// the sysop's Linux terminal and the caller's terminal on the line.
//
// Understood from both: printable ASCII and control bytes with their
// US-layout scan codes; DEL (what Linux terminals, PuTTY and Debian's telnet
// send for Backspace) as Backspace 0x0E08; the function, cursor and editing
// key sequences of xterm, VTE, the Linux console, tmux, screen, PuTTY, rxvt
// and BBS terminals with their Shift/Ctrl/Alt modifiers; UTF-8 characters as
// their CP437 byte (scan 0), '?' where CP437 has none. A lone ESC is the
// Escape key once no further byte came within the escape timeout. Unknown
// sequences are swallowed. xterm's 8-bit meta (Alt setting bit 7) is not
// read: it cannot be told from accented letters typed in UTF-8.
//
// The sysop's terminal (KeySource::Console) has Alt keys: ESC + key is Alt +
// key, and ESC + a character the PC has no Alt code for is nothing.
//
// What a caller's terminal and line add (KeySource::Caller):
// - No Alt keys: an ESC followed by a byte that begins no sequence is
//   dropped and the byte is what was typed (ESC "!" is "!"); an ESC [ or
//   ESC O that nothing completes within the timeout is the "[" or "O".
// - DoorWay: NUL and the next byte are the extended key of that scan code
//   (NUL 48 is Up); a NUL nothing follows is Ctrl-@.
// - Line ends: CR, LF, CR LF and CR NUL are each one Enter (0x1C0D): an LF
//   or NUL right after a CR, coming with it (within the timeout), is
//   dropped, so a NUL that follows a CR never starts a DoorWay key (telnet's
//   CR NUL on a BINARY or raw line). Later, an LF is an Enter of its own and
//   a NUL starts a DoorWay key.
// - Bytes that are no valid UTF-8 (a CP437 terminal's 0x80-0xFF, a UTF-8
//   character cut short) are CP437 characters as they stand; a lead byte
//   that nothing completes within the timeout is one too.
// - A longer timeout: a sequence may come split across network packets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "term/cp437.h"

// Whose terminal the bytes come from.
enum class KeySource { Console, Caller };

class KeyDecoder {
public:
    static constexpr int kEscapeTimeoutMs = 50;         // the sysop's terminal, close by
    static constexpr int kCallerTimeoutMs = 250;        // the caller's, over a network or modem
    static constexpr size_t kMaxSequence = 32;  // longer escape sequences are garbage
    static constexpr size_t kMaxQueued = 1024;  // keys beyond this are dropped: readers stop short of it

    explicit KeyDecoder(int escape_timeout_ms = kEscapeTimeoutMs)
        : KeyDecoder(KeySource::Console, escape_timeout_ms) {}
    KeyDecoder(KeySource source, int timeout_ms) : source_(source), timeout_(timeout_ms) {}
    // The decoder for the caller's line, with the caller's timeout.
    static KeyDecoder for_caller() { return KeyDecoder(KeySource::Caller, kCallerTimeoutMs); }

    // Bytes read from the terminal at `now_ms`.
    void feed(std::string_view bytes, int64_t now_ms);
    void feed_byte(uint8_t byte, int64_t now_ms);
    // Settles a sequence that stayed incomplete past its deadline: a lone
    // ESC becomes the Escape key, ESC [ and ESC O Alt-[ and Alt-O (the
    // caller's: "[" and "O"); from the caller a lone NUL Ctrl-@ and a UTF-8
    // lead byte its CP437 character.
    void expire(int64_t now_ms);
    // Milliseconds from `now_ms` until expire() has work; -1 for none.
    int timeout_ms(int64_t now_ms) const;

    bool has_key() const { return !keys_.empty(); }
    size_t queued() const { return keys_.size(); }
    uint16_t take_key();  // 0 when none
    uint16_t next_key() const { return keys_.empty() ? 0 : keys_.front(); }  // not taken
    // Forget a half-read sequence and every queued key.
    void reset();

private:
    enum class State { Ground, Esc, Csi, CsiLinux, Ss3, Skip, DoorWay };

    bool caller() const { return source_ == KeySource::Caller; }
    // ESC + key is Alt + key: the sysop's keys. The caller has none.
    bool alt_keys() const { return source_ == KeySource::Console; }
    bool waiting() const;
    void ground(uint8_t byte);
    void caller_utf8(uint8_t byte, bool was_pending, const char32_t *cps, int n);
    void ascii(uint8_t byte);
    void cp437_byte(uint8_t byte);
    void raw_out();
    void after_esc(uint8_t byte);
    void in_csi(uint8_t byte);
    void in_ss3(uint8_t byte);
    void finish_csi(uint8_t final_byte);
    void finish_ss3(uint8_t final_byte);
    void text_char(char32_t cp);
    void push(uint16_t code);

    KeySource source_;
    int timeout_;
    State state_ = State::Ground;
    int64_t now_ = 0;          // time of the byte being decoded
    bool after_cr_ = false;    // the caller's last byte was a CR: an LF or NUL with it is no key
    int64_t cr_at_ = 0;        // when it came
    std::string raw_;          // the caller's UTF-8 sequence read so far, as bytes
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
