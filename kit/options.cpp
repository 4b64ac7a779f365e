/*
 * Folds both words to upper case a character at a time to compare them, and fills a number into a
 * pattern in one left-to-right pass.
 */
#include "kit/options.h"

namespace {
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

std::string with_number(std::string_view pattern, long number) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A '%' that ends the pattern has no partner and is copied as it stands.
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == 'd') {
                out += std::to_string(number);
                ++i;
                continue;
            }
            // Both signs are consumed together, so "%%d" gives "%d" and not the number.
            if (pattern[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}
