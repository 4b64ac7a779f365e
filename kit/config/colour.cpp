// Colour descriptions ("bright green", "red white") into PC text attributes.
#include <cctype>
#include <cstring>

#include "kit/config/colour.h"
#include "kit/kit.h"

namespace {
constexpr int kWordCompared = 39;  // longer words are compared by this many characters
constexpr int kBright = 10, kFlashing = 11;

bool word_end(char ch, char stop) { return ch == '\0' || ch == stop || ch == ' ' || ch == '\t'; }

// The word at `p` (upper-cased, cut to the compared length) into `word`;
// `p` moves past it. Its index in the colour-word table, -1 for none.
int next_colour_word(const char *&p, char stop, char (&word)[kWordCompared + 1]) {
    int n = 0;
    for (; !word_end(*p, stop); ++p)
        if (n < kWordCompared) word[n++] = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    word[n] = '\0';
    for (int i = 0; i < OD_COLOUR_NAMES; ++i)
        if (std::strcmp(word, od_control.od_colour_names[i]) == 0) return i;
    return -1;
}
}  // namespace

std::string colour_unknown_word(const char *description) {
    if (!description) return "";
    const char *p = description;
    char word[kWordCompared + 1];
    while (*p) {
        if (*p == ' ' || *p == '\t') {
            ++p;
            continue;
        }
        const char *start = p;
        if (next_colour_word(p, 0, word) < 0) return std::string(start, p);
    }
    return "";
}

uint8_t colour_description(const char *description, char stop, const char **end) {
    uint8_t attr = 0x07;
    const char *p = description;
    bool foreground = true;
    while (p && *p != '\0' && *p != stop) {
        if (*p == ' ' || *p == '\t') {
            ++p;
            continue;
        }
        char word[kWordCompared + 1];
        int found = next_colour_word(p, stop, word);
        if (found < 0) continue;  // not a colour word: no effect

        if (found == kBright) {
            attr |= 0x08;
        } else if (found == kFlashing) {
            attr |= 0x80;
        } else {
            int colour = found >= 8 ? found - 2 : found;
            if (foreground) {
                attr = static_cast<uint8_t>((attr & 0xF8) | colour);
                foreground = false;
            } else {
                attr = static_cast<uint8_t>((attr & 0x8F) | (colour << 4));
            }
        }
    }
    if (end) *end = p;
    return attr;
}

uint8_t od_colour_config(char *description) { return colour_description(description, 0, nullptr); }
