#include "term/console_size.h"

#include <cstddef>

namespace {

// Characters of UTF-8 text (continuation bytes do not count).
size_t width(const std::string &s) {
    size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The first `n` characters of UTF-8 text, as bytes.
size_t prefix_bytes(const std::string &s, size_t n) {
    size_t i = 0;
    for (; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && n-- == 0) break;
    return i;
}

void wrap(const std::string &text, size_t columns, std::vector<std::string> &lines) {
    std::string line;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty()) continue;
        if (!line.empty() && width(line) + 1 + width(word) <= columns) {
            line += ' ' + word;
            continue;
        }
        if (!line.empty()) lines.push_back(line);
        while (width(word) > columns) {
            size_t cut = prefix_bytes(word, columns);
            lines.push_back(word.substr(0, cut));
            word.erase(0, cut);
        }
        line = word;
    }
    if (!line.empty()) lines.push_back(line);
}

}  // namespace

std::vector<std::string> console_size_notice(int columns, int rows, bool detachable,
                                             const std::string &first) {
    const std::string need = std::to_string(kConsoleColumns) + "x" + std::to_string(kConsoleMinRows);
    std::string text = "QuOrTeLa needs an " + need + " console; this one is " +
                       std::to_string(columns) + "x" + std::to_string(rows) +
                       ": resize to at least " + need;
    text += detachable ? ", or Ctrl-] to detach." : ".";
    const size_t cols = columns < 1 ? 1 : static_cast<size_t>(columns);
    std::vector<std::string> lines;
    if (!first.empty()) {
        wrap(first, cols, lines);
        lines.emplace_back();
    }
    wrap(text, cols, lines);
    return lines;
}
