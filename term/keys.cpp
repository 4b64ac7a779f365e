#include "term/keys.h"

#include <cstdlib>
#include <vector>

namespace {

// US-layout scan code of each printable ASCII character (0x20-0x7E).
constexpr uint8_t kScan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  // space ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0-7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A-G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H-O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P-W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // ` a-g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // h-o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // p-w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // x y z { | } ~
};

uint8_t scan_of(uint8_t ch) { return (ch >= 0x20 && ch <= 0x7E) ? kScan[ch - 0x20] : 0; }

constexpr uint16_t code(uint8_t scan, uint8_t ch = 0) { return static_cast<uint16_t>(scan << 8 | ch); }

// Which modifier column of the BIOS tables applies. xterm's parameter m is
// 1 + (Shift 1 | Alt 2 | Ctrl 4 | Meta 8); the BIOS looks at Alt first,
// then Ctrl, then Shift.
enum Mod { kPlain, kShift, kCtrl, kAlt };
Mod mod_of(int m) {
    if (m < 2) return kPlain;
    int bits = m - 1;
    if (bits & (2 | 8)) return kAlt;
    if (bits & 4) return kCtrl;
    if (bits & 1) return kShift;
    return kPlain;
}

// Function keys F1..F12: plain, Shift, Ctrl, Alt scan codes.
uint16_t fkey(int n, Mod mod) {
    if (n >= 1 && n <= 10) {
        static constexpr uint8_t base[4] = {0x3B, 0x54, 0x5E, 0x68};
        return code(static_cast<uint8_t>(base[mod] + n - 1));
    }
    static constexpr uint8_t f11[4] = {0x85, 0x87, 0x89, 0x8B};
    static constexpr uint8_t f12[4] = {0x86, 0x88, 0x8A, 0x8C};
    if (n == 11) return code(f11[mod]);
    if (n == 12) return code(f12[mod]);
    return 0;
}

// Cursor and editing keys: plain, Ctrl, Alt scan codes (Shift gives plain).
enum Edit { kHome, kUp, kPgUp, kLeft, kRight, kEnd, kDown, kPgDn, kIns, kDel };
uint16_t edit_key(Edit k, Mod mod) {
    static constexpr uint8_t table[10][3] = {
        {0x47, 0x77, 0x97}, {0x48, 0x8D, 0x98}, {0x49, 0x84, 0x99}, {0x4B, 0x73, 0x9B},
        {0x4D, 0x74, 0x9D}, {0x4F, 0x75, 0x9F}, {0x50, 0x91, 0xA0}, {0x51, 0x76, 0xA1},
        {0x52, 0x92, 0xA2}, {0x53, 0x93, 0xA3},
    };
    int col = mod == kCtrl ? 1 : mod == kAlt ? 2 : 0;
    return code(table[k][col]);
}

// Cursor keys by their final letter (CSI/SS3 A B C D H F).
bool edit_for_final(uint8_t f, Edit &k) {
    switch (f) {
    case 'A': k = kUp; return true;
    case 'B': k = kDown; return true;
    case 'C': k = kRight; return true;
    case 'D': k = kLeft; return true;
    case 'H': k = kHome; return true;
    case 'F': k = kEnd; return true;
    default: return false;
    }
}

// Parameters of a CSI sequence: numbers split by ';'. False when the
// sequence carries private markers or intermediates: no key looks like that.
bool parse_params(const std::string &seq, std::vector<int> &out) {
    out.clear();
    int value = -1;
    for (char c : seq) {
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            if (value > 9999) value = 9999;
        } else if (c == ';') {
            out.push_back(value);
            value = -1;
        } else {
            return false;
        }
    }
    out.push_back(value);
    return true;
}

}  // namespace

uint16_t bios_code_for_byte(uint8_t b) {
    switch (b) {
    case 0x00: return code(0x03);          // Ctrl-@ as Ctrl-2
    case 0x08: return code(0x0E, 0x08);    // BS: Backspace on terminals set so
    case 0x09: return code(0x0F, 0x09);    // Tab
    case 0x0A: return code(0x1C, 0x0A);    // Ctrl-Enter
    case 0x0D: return code(0x1C, 0x0D);    // Enter
    case 0x1B: return code(0x01, 0x1B);    // Escape
    case 0x1C: return code(0x2B, 0x1C);    // Ctrl-backslash
    case 0x1D: return code(0x1B, 0x1D);    // Ctrl-]
    case 0x1E: return code(0x07, 0x1E);    // Ctrl-^
    case 0x1F: return code(0x0C, 0x1F);    // Ctrl-_
    case 0x7F: return code(0x0E, 0x08);    // DEL: the Backspace key of Linux terminals
    default: break;
    }
    if (b >= 0x01 && b <= 0x1A) return code(scan_of(static_cast<uint8_t>('a' + b - 1)), b);
    if (b >= 0x20 && b <= 0x7E) return code(scan_of(b), b);
    return 0;
}

uint16_t bios_alt_code(uint8_t b) {
    switch (b) {
    case 0x0D: return code(0x1C);          // Alt-Enter
    case 0x7F:
    case 0x08: return code(0x0E);          // Alt-Backspace
    case 0x09: return code(0x0F);          // ESC Tab: the Linux console's Shift-Tab
    case ' ': return code(0x39, ' ');      // Alt-Space gives a space
    default: break;
    }
    if (b < 0x21 || b > 0x7E) return 0;
    uint8_t scan = scan_of(b);
    if (scan >= 0x02 && scan <= 0x0D) return code(static_cast<uint8_t>(scan + 0x76));  // number row
    return code(scan);
}

void KeyDecoder::push(uint16_t c) {
    if (c != 0 && keys_.size() < kMaxQueued) keys_.push_back(c);
}

uint16_t KeyDecoder::take_key() {
    if (keys_.empty()) return 0;
    uint16_t c = keys_.front();
    keys_.pop_front();
    return c;
}

void KeyDecoder::reset() {
    state_ = State::Ground;
    seq_.clear();
    deadline_ = -1;
    drop_char_ = false;
    after_cr_ = false;
    utf8_.reset();
    raw_.clear();
    keys_.clear();
}

void KeyDecoder::feed(std::string_view bytes, int64_t now_ms) {
    for (char c : bytes) feed_byte(static_cast<uint8_t>(c), now_ms);
}

// Something is half read and settles when its deadline passes.
bool KeyDecoder::waiting() const {
    return state_ != State::Ground || (caller() && utf8_.pending());
}

void KeyDecoder::feed_byte(uint8_t b, int64_t now_ms) {
    now_ = now_ms;
    if (after_cr_) {
        // The caller's Enter as CR LF or as telnet's CR NUL: the LF or NUL
        // that comes with the CR is no key of its own.
        after_cr_ = false;
        if ((b == '\n' || b == 0) && now_ms - cr_at_ <= timeout_) return;
    }
    switch (state_) {
    case State::Ground: ground(b); break;
    case State::Esc: after_esc(b); break;
    case State::Csi:
    case State::CsiLinux:
    case State::Skip: in_csi(b); break;
    case State::Ss3: in_ss3(b); break;
    case State::DoorWay:
        state_ = State::Ground;
        push(code(b));
        break;
    }
    deadline_ = waiting() ? now_ms + timeout_ : -1;
}

void KeyDecoder::expire(int64_t now_ms) {
    if (!waiting() || deadline_ < 0 || now_ms < deadline_) return;
    if (state_ == State::Esc) {
        push(code(0x01, 0x1B));
    } else if (state_ == State::Csi && seq_.empty()) {
        push(alt_keys() ? bios_alt_code('[') : bios_code_for_byte('['));
    } else if (state_ == State::Ss3 && seq_.empty()) {
        push(alt_keys() ? bios_alt_code('O') : bios_code_for_byte('O'));
    } else if (state_ == State::DoorWay) {
        push(bios_code_for_byte(0));
    } else if (state_ == State::Ground) {
        raw_out();  // a caller's UTF-8 lead byte that nothing completed
        utf8_.reset();
    }
    // Anything longer that stopped halfway is a broken sequence: dropped.
    state_ = State::Ground;
    seq_.clear();
    deadline_ = -1;
}

int KeyDecoder::timeout_ms(int64_t now_ms) const {
    if (!waiting() || deadline_ < 0) return -1;
    int64_t d = deadline_ - now_ms;
    return d < 0 ? 0 : static_cast<int>(d);
}

void KeyDecoder::text_char(char32_t cp) {
    if (drop_char_) {
        drop_char_ = false;
        return;
    }
    if (cp < 0x80) {
        ascii(static_cast<uint8_t>(cp));
        return;
    }
    int c = cp437_from_unicode(cp);
    if (c < 0) c = '?';
    push(c < 0x80 ? bios_code_for_byte(static_cast<uint8_t>(c)) : code(0, static_cast<uint8_t>(c)));
}

// A CP437 character the caller sent as its own byte (0x80-0xFF).
void KeyDecoder::cp437_byte(uint8_t b) {
    if (drop_char_) {
        drop_char_ = false;
        return;
    }
    push(code(0, b));
}

// The caller's bytes of a UTF-8 sequence that came to nothing, as CP437.
void KeyDecoder::raw_out() {
    for (char c : raw_) cp437_byte(static_cast<uint8_t>(c));
    raw_.clear();
}

// An ASCII byte outside any sequence.
void KeyDecoder::ascii(uint8_t b) {
    if (b == 0x1B) {
        state_ = State::Esc;
        seq_.clear();
        return;
    }
    if (caller()) {
        if (b == '\r' || b == '\n') {
            push(code(0x1C, '\r'));
            after_cr_ = b == '\r';
            cr_at_ = now_;
            return;
        }
        if (b == 0) {
            state_ = State::DoorWay;
            return;
        }
    }
    push(bios_code_for_byte(b));
}

void KeyDecoder::ground(uint8_t b) {
    if (b < 0x80 && !utf8_.pending()) {
        ascii(b);
        return;
    }
    const bool was_pending = utf8_.pending();
    char32_t cps[2];
    int n = utf8_.feed(b, cps);
    if (caller()) {
        caller_utf8(b, was_pending, cps, n);
        return;
    }
    for (int i = 0; i < n; ++i) text_char(cps[i]);  // an ESC that cut a character short included
}

// The caller's UTF-8: a valid sequence is its character, anything else the
// CP437 characters of its bytes. `cps` and `n` are what the UTF-8 decoder
// made of `b`.
void KeyDecoder::caller_utf8(uint8_t b, bool was_pending, const char32_t *cps, int n) {
    if (was_pending && (b & 0xC0) == 0x80) {
        raw_.push_back(static_cast<char>(b));
        if (n == 0) return;  // more to come
        // Complete: a character, or an overlong form, a surrogate or a value
        // past U+10FFFF (a replacement that the caller did not send as such).
        if (cps[0] == Utf8Decoder::kReplacement && raw_ != "\xEF\xBF\xBD") raw_out();
        else text_char(cps[0]);
        raw_.clear();
        return;
    }
    int i = 0;
    if (was_pending) {  // cut short by `b`: cps[0] stands for what came before
        raw_out();
        i = 1;
    }
    if (utf8_.pending()) {  // `b` leads a new sequence
        raw_.assign(1, static_cast<char>(b));
        return;
    }
    for (; i < n; ++i) {
        if (cps[i] == Utf8Decoder::kReplacement) cp437_byte(b);  // a byte no sequence starts with
        else text_char(cps[i]);                                  // the ASCII byte that cut it short
    }
}

void KeyDecoder::after_esc(uint8_t b) {
    state_ = State::Ground;
    if (b == '[') {
        state_ = State::Csi;
        seq_.clear();
    } else if (b == 'O') {
        state_ = State::Ss3;
        seq_.clear();
    } else if (b == 0x1B) {
        // Escape, then a new sequence begins.
        push(code(0x01, 0x1B));
        state_ = State::Esc;
    } else if (!alt_keys()) {
        // No Alt key to make of it: the Escape goes, the byte is as typed.
        ground(b);
    } else if (b >= 0x80) {
        // Alt + a UTF-8 character: the PC has no code for it.
        drop_char_ = true;
        ground(b);
    } else {
        push(bios_alt_code(b));  // 0 (nothing) for Ctrl+Alt combinations
    }
}

void KeyDecoder::in_csi(uint8_t b) {
    if (state_ == State::Csi && seq_.empty() && b == '[') {
        state_ = State::CsiLinux;  // the Linux console's F1-F5: CSI [ A..E
        return;
    }
    if (state_ == State::CsiLinux) {
        state_ = State::Ground;
        if (b >= 'A' && b <= 'E') push(fkey(b - 'A' + 1, kPlain));
        else if (b < 0x20 || b == 0x7F) ground(b);
        return;
    }
    if (b >= 0x20 && b <= 0x3F) {
        if (state_ == State::Csi) {
            seq_ += static_cast<char>(b);
            if (seq_.size() > kMaxSequence) {
                // Garbage: swallow up to its final byte.
                state_ = State::Skip;
                seq_.clear();
            }
        }
        return;
    }
    if (b >= 0x40 && b <= 0x7E) {
        bool skip = state_ == State::Skip;
        state_ = State::Ground;
        if (!skip) finish_csi(b);
        seq_.clear();
        return;
    }
    // A control byte (or a byte above 0x7E) breaks the sequence off: what
    // was read is dropped and the byte counts on its own.
    state_ = State::Ground;
    seq_.clear();
    ground(b);
}

void KeyDecoder::in_ss3(uint8_t b) {
    if (b >= '0' && b <= '9' && seq_.size() < 4) {  // old xterm modifier form: SS3 2 P
        seq_ += static_cast<char>(b);
        return;
    }
    state_ = State::Ground;
    if (b >= 0x40 && b <= 0x7E) {
        finish_ss3(b);
    } else {
        seq_.clear();
        ground(b);
    }
    seq_.clear();
}

void KeyDecoder::finish_csi(uint8_t f) {
    std::vector<int> p;
    if (!parse_params(seq_, p)) return;  // private or unknown: swallowed
    int n = p.size() > 0 ? p[0] : -1;
    int m = p.size() > 1 ? p[1] : -1;
    Mod mod = mod_of(m);
    Edit k;
    if (edit_for_final(f, k)) {
        push(edit_key(k, mod));
        return;
    }
    switch (f) {
    case 'P': case 'Q': case 'R': case 'S':
        push(fkey(f - 'P' + 1, mod));
        return;
    case 'Z': push(code(0x0F)); return;                  // Shift-Tab
    // What BBS terminals send (SyncTERM, BANSI): harmless to accept here.
    case 'K': push(edit_key(kEnd, kPlain)); return;
    case 'V': push(edit_key(kPgUp, kPlain)); return;
    case 'U': push(edit_key(kPgDn, kPlain)); return;
    case '@': push(edit_key(kIns, kPlain)); return;
    case '~': break;
    default: return;
    }
    switch (n) {
    case 1: case 7: push(edit_key(kHome, mod)); return;
    case 2: push(edit_key(kIns, mod)); return;
    case 3: push(edit_key(kDel, mod)); return;
    case 4: case 8: push(edit_key(kEnd, mod)); return;
    case 5: push(edit_key(kPgUp, mod)); return;
    case 6: push(edit_key(kPgDn, mod)); return;
    case 11: case 12: case 13: case 14: case 15: push(fkey(n - 10, mod)); return;
    case 17: case 18: case 19: case 20: case 21: push(fkey(n - 11, mod)); return;
    case 23: push(fkey(11, mod)); return;
    case 24: push(fkey(12, mod)); return;
    // The Linux console and PuTTY send Shift-F3..F10 as F13..F20 (Shift-F1
    // and Shift-F2 are the same bytes as F11 and F12).
    case 25: case 26: push(fkey(n - 22, kShift)); return;
    case 28: case 29: push(fkey(n - 23, kShift)); return;
    case 31: case 32: case 33: case 34: push(fkey(n - 24, kShift)); return;
    default: return;
    }
}

void KeyDecoder::finish_ss3(uint8_t f) {
    Mod mod = seq_.empty() ? kPlain : mod_of(std::atoi(seq_.c_str()));
    Edit k;
    if (edit_for_final(f, k)) {
        push(edit_key(k, mod));
        return;
    }
    if (f >= 'P' && f <= 'S') {
        push(fkey(f - 'P' + 1, mod));
        return;
    }
    // The keypad in application mode, as its NumLock-on BIOS codes.
    static constexpr uint16_t digits[10] = {0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34,
                                            0x4C35, 0x4D36, 0x4737, 0x4838, 0x4939};
    if (f >= 'p' && f <= 'y') {
        push(digits[f - 'p']);
        return;
    }
    switch (f) {
    case 'M': push(code(0x1C, 0x0D)); return;   // keypad Enter
    case 'j': push(code(0x37, '*')); return;
    case 'k': push(code(0x4E, '+')); return;
    case 'l': push(code(0x33, ',')); return;
    case 'm': push(code(0x4A, '-')); return;
    case 'n': push(code(0x53, '.')); return;
    case 'o': push(code(0x35, '/')); return;
    case 'X': push(code(0x0D, '=')); return;
    default: return;
    }
}
