/*
 * Builds and parses the framed messages, and maps door states and colour depths to their wire
 * words and back. Outgoing fields are cleaned before framing, so a TAB or LF in the output is
 * always a separator. The Reader keeps its state between feed() calls, so a message may arrive
 * split over several reads; finished ones queue until take().
 */
#include "pc/console_wire.h"

#include <cstdlib>
#include <cstring>

namespace wire {

std::string field(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            out += ' ';
        else if (u == kStart)
            out += '?';
        else
            out += c;
    }
    return out;
}

std::string message(const Fields &fields) {
    std::string out(1, static_cast<char>(kStart));
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += '\t';
        out += field(fields[i]);
    }
    // Cuts to 511 bytes so that the LF still fits within 512. An overlong message loses its tail,
    // possibly whole fields, but stays framed.
    if (out.size() + 1 > kMaxMessage) out.resize(kMaxMessage - 1);
    out += '\n';
    return out;
}

void Reader::feed(std::string_view bytes, std::string &other) {
    for (char c : bytes) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!inside_) {
            if (u == kStart) {
                inside_ = true;
                overlong_ = false;
                current_.clear();
            } else {
                other += c;
            }
            continue;
        }
        if (c == '\n') {
            inside_ = false;
            // An overlong message is read through to its LF before it is dropped, so its remaining
            // bytes never come out as keys in `other`.
            if (overlong_ || current_.empty()) continue;  // malformed: dropped
            Fields f;
            size_t start = 0;
            for (;;) {
                size_t tab = current_.find('\t', start);
                // For the last field `tab` is npos; the huge length is clamped by substr to the
                // end of the text. "size", TAB, "80", TAB gives three fields, the last one empty.
                f.push_back(current_.substr(start, tab - start));
                if (tab == std::string::npos) break;
                start = tab + 1;
            }
            done_.push_back(std::move(f));
            continue;
        }
        if (u == kStart) {  // a new message before the end of this one: this one is dropped
            overlong_ = false;
            current_.clear();
            continue;
        }
        // The 2 stands for the start byte and the LF, which current_ does not hold: 510 bytes
        // between them are accepted, a 511th marks the message overlong.
        if (current_.size() + 2 >= kMaxMessage) {
            overlong_ = true;
            continue;
        }
        current_ += c;
    }
}

std::vector<Fields> Reader::take() {
    std::vector<Fields> out;
    out.swap(done_);
    return out;
}

bool number(const std::string &text, int lo, int hi, int &out) {
    // Nine digits at most keep the sum within 999999999, which fits a 32-bit long and int. Leading
    // zeros count towards the nine, and a sign is refused, so a negative number never parses.
    // `out` is untouched on failure.
    if (text.empty() || text.size() > 9) return false;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
}

namespace {
struct StateName {
    DoorState state;
    const char *text;
};
constexpr StateName kStates[] = {
    {DoorState::Chat, "chat"},
    {DoorState::LineChat, "line-chat"},
    {DoorState::PageRinging, "page-ringing"},
    {DoorState::PagePrompt, "page-prompt"},
    {DoorState::Shell, "shell"},
    {DoorState::Other, "other"},
};

struct ColoursName {
    Colours colours;
    const char *text;
};
constexpr ColoursName kColours[] = {
    {Colours::Ansi16, "16"},
    {Colours::Ansi256, "256"},
    {Colours::Direct, "24bit"},
};
}  // namespace

const char *state_text(DoorState state) {
    for (const StateName &n : kStates)
        if (n.state == state) return n.text;
    return "other";
}

DoorState state_from_text(std::string_view text) {
    for (const StateName &n : kStates)
        if (text == n.text) return n.state;
    return DoorState::Other;
}

const char *colours_text(Colours colours) {
    for (const ColoursName &n : kColours)
        if (n.colours == colours) return n.text;
    return "16";
}

bool colours_from_text(std::string_view text, Colours &out) {
    for (const ColoursName &n : kColours)
        if (text == n.text) {
            out = n.colours;
            return true;
        }
    return false;
}

Colours colours_from_env() {
    const char *ct = std::getenv("COLORTERM");
    // COLORTERM is asked first, so "truecolor" wins even when TERM names 256color.
    if (ct && (std::strcmp(ct, "truecolor") == 0 || std::strcmp(ct, "24bit") == 0)) return Colours::Direct;
    const char *term = std::getenv("TERM");
    if (term && std::strstr(term, "256color")) return Colours::Ansi256;
    return Colours::Ansi16;
}

}  // namespace wire
