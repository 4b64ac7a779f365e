/*
 * Separates a terminal's answers from typed keys in a byte stream that may be cut anywhere. Bytes
 * gather in pending_, and scan() moves them to typed_ or, through answer_at(), turns a whole
 * answer into column_ or vt_. The keys come back from finish(), while strip_late() works on the
 * buffer it is given.
 */
#include "kit/line/terminal_probe.h"

namespace {

constexpr char kEsc = 0x1B;
// Longer than any answer a terminal gives: the bytes are the caller's.
constexpr size_t kMaxAnswer = 64;

enum class Kind { None, Partial, Position, Attributes };

struct Match {
    Kind kind = Kind::None;
    // Bytes from the ESC through the final letter; stays 0 for None and Partial.
    size_t length = 0;
    int column = 0;
    char marker = 0;   // '?', '=' or '>' of an attributes answer
};

bool digit(char c) { return c >= '0' && c <= '9'; }

// An answer beginning at s[i] (an ESC): ESC [ row ; column R, or
// ESC [ marker parameters c.
Match answer_at(std::string_view s, size_t i) {
    Match m;
    const size_t n = s.size();
    size_t j = i + 1;
    // A lone ESC may be the Escape key or the start of an answer, so more bytes or finish() must
    // decide.
    if (j >= n) return {Kind::Partial};
    if (s[j] != '[') return m;
    if (++j >= n) return {Kind::Partial};
    if (s[j] == '?' || s[j] == '=' || s[j] == '>') {
        const char marker = s[j];
        for (++j; j < n && j - i < kMaxAnswer && (digit(s[j]) || s[j] == ';'); ++j) {
        }
        if (j - i >= kMaxAnswer) return m;
        if (j >= n) return {Kind::Partial};
        if (s[j] != 'c') return m;
        m.kind = Kind::Attributes;
        m.length = j + 1 - i;
        m.marker = marker;
        return m;
    }
    int number[2] = {0, 0};
    for (int part = 0; part < 2; ++part) {
        size_t start = j;
        // Five digits at most keep the number within int; a sixth fails the check for the end
        // character. ESC [ 1 ; 2 R gives column 2 and length 6.
        for (; j < n && digit(s[j]) && j - start < 5; ++j) number[part] = number[part] * 10 + (s[j] - '0');
        if (j >= n) return {Kind::Partial};
        if (j == start) return m;
        const char end = part == 0 ? ';' : 'R';
        if (s[j] != end) return m;
        ++j;
        if (part == 0 && j >= n) return {Kind::Partial};
    }
    m.kind = Kind::Position;
    m.length = j - i;
    m.column = number[1];
    return m;
}

}  // namespace

std::string TerminalProbe::request() {
    // CR, "é" in UTF-8, Device Attributes, cursor position, then the row
    // blanked in the terminal's default colours.
    return "\r\xC3\xA9\x1b[c\x1b[6n\r\x1b[0m\x1b[K";
}

void TerminalProbe::feed(std::string_view bytes) {
    pending_.append(bytes);
    scan(false);
}

void TerminalProbe::scan(bool final) {
    size_t i = 0;
    while (i < pending_.size()) {
        if (pending_[i] != kEsc) {
            typed_ += pending_[i++];
            continue;
        }
        Match m = answer_at(pending_, i);
        if (m.kind == Kind::Partial && !final) break;
        // Only the ESC is given up, so an answer right behind a false start is still found.
        if (m.kind == Kind::None || m.kind == Kind::Partial) {
            typed_ += pending_[i++];
            continue;
        }
        // The first report counts, later ones are just removed. Column 0 is stored as 1, because 0
        // means unanswered.
        if (m.kind == Kind::Position && column_ == 0) column_ = m.column > 0 ? m.column : 1;
        if (m.kind == Kind::Attributes && m.marker == '?') vt_ = true;
        i += m.length;
    }
    // An unfinished answer stays for the next feed(): of "a", ESC, "[" only the "a" goes.
    pending_.erase(0, i);
}

std::string TerminalProbe::finish() {
    scan(true);
    std::string out;
    out.swap(typed_);
    return out;
}

TerminalProbe::Charset TerminalProbe::charset() const {
    if (column_ == 2) return Charset::Utf8;
    if (column_ >= 3) return Charset::Cp437;
    return Charset::Unknown;
}

bool TerminalProbe::strip_late(std::string &bytes) {
    bool found = false;
    std::string kept;
    for (size_t i = 0; i < bytes.size();) {
        if (bytes[i] == kEsc) {
            Match m = answer_at(bytes, i);
            if (m.kind == Kind::Position || m.kind == Kind::Attributes) {
                found = true;
                i += m.length;
                continue;
            }
        }
        kept += bytes[i++];
    }
    // An answer cut off at the end stays in bytes, as nothing is held between calls.
    if (found) bytes.swap(kept);
    return found;
}

const char *probe_charset_name(TerminalProbe::Charset c) {
    switch (c) {
    case TerminalProbe::Charset::Utf8: return "UTF-8";
    case TerminalProbe::Charset::Cp437: return "CP437";
    case TerminalProbe::Charset::Unknown: break;
    }
    return "unknown";
}
