// A drop file as text lines that remembers every byte: each line's text and
// the exact ending it had (CR LF, LF, CR or none), and any DOS end-of-file
// marks after the last line. Writing it back gives the same bytes except
// for the lines that were changed.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dropfile {

class TextFile {
public:
    explicit TextFile(std::string_view bytes);

    std::size_t line_count() const { return lines_.size(); }
    // Line n (counted from 1) without its ending; nullopt past the end.
    std::optional<std::string_view> line(std::size_t n) const;
    // Line n's text or "" when the file is shorter.
    std::string_view text(std::size_t n) const { return line(n).value_or(std::string_view{}); }
    // Replaces line n's text, keeping its ending. False when there is no line n.
    bool set_line(std::size_t n, std::string text);
    std::string bytes() const;

private:
    struct Line {
        std::string text;
        std::string ending;
    };
    std::vector<Line> lines_;
    std::string tail_;   // ^Z marks after the last line
};

}  // namespace dropfile
