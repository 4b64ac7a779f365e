#include "kit/dropfile/text_file.h"

namespace dropfile {

TextFile::TextFile(std::string_view bytes) {
    // DOS editors and BBSes may end a file with ^Z; keep it aside so it is
    // neither a field nor lost on rewrite.
    std::size_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == '\x1a') --end;
    tail_ = std::string(bytes.substr(end));
    bytes = bytes.substr(0, end);

    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t stop = bytes.find_first_of("\r\n", pos);
        if (stop == std::string_view::npos) {
            lines_.push_back({std::string(bytes.substr(pos)), ""});
            break;
        }
        std::size_t after = stop + 1;
        if (bytes[stop] == '\r') {
            // CR LF, and CR CR LF as DOS text mode makes of it, is one end.
            // CRs not followed by LF each end a line (CR-only files).
            std::size_t run = stop;
            while (run < bytes.size() && bytes[run] == '\r') ++run;
            if (run < bytes.size() && bytes[run] == '\n') after = run + 1;
        }
        lines_.push_back({std::string(bytes.substr(pos, stop - pos)),
                          std::string(bytes.substr(stop, after - stop))});
        pos = after;
    }
}

std::optional<std::string_view> TextFile::line(std::size_t n) const {
    if (n == 0 || n > lines_.size()) return std::nullopt;
    return std::string_view(lines_[n - 1].text);
}

bool TextFile::set_line(std::size_t n, std::string text) {
    if (n == 0 || n > lines_.size()) return false;
    lines_[n - 1].text = std::move(text);
    return true;
}

std::string TextFile::bytes() const {
    std::string out;
    for (const Line &l : lines_) {
        out += l.text;
        out += l.ending;
    }
    out += tail_;
    return out;
}

}  // namespace dropfile
