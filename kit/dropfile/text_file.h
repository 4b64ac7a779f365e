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
    // A line is where its text and ending lie in the bytes read; a line
    // written since holds its new text in `written_`. Only the few lines
    // a write-back changes get a string of their own.
    struct Line {
        std::size_t at = 0, text_size = 0, ending_size = 0;
        std::size_t written = kNotWritten;
    };
    static constexpr std::size_t kNotWritten = std::size_t(-1);

    std::string_view ending(const Line &l) const {
        return std::string_view(bytes_).substr(l.at + l.text_size, l.ending_size);
    }

    std::string bytes_;   // as read, the ^Z marks after the last line included
    std::size_t tail_at_ = 0;
    std::vector<Line> lines_;
    std::vector<std::string> written_;
};

}  // namespace dropfile
