#include "kit/dropfile/text_file.h"

#include <algorithm>
#include <cstring>

namespace dropfile {

TextFile::TextFile(std::string_view bytes) : bytes_(bytes) {
    // DOS editors and BBSes may end a file with ^Z; keep it aside so it is
    // neither a field nor lost on rewrite.
    std::size_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == '\x1a') --end;
    tail_at_ = end;
    bytes = bytes.substr(0, end);

    // The next CR and the next LF, each looked for again only once passed.
    auto next = [&](char c, std::size_t from) {
        const void *p = from < bytes.size() ? std::memchr(bytes.data() + from, c, bytes.size() - from) : nullptr;
        return p ? std::size_t(static_cast<const char *>(p) - bytes.data()) : bytes.size();
    };
    // A line for every CR or LF and one more, at most: room made once.
    std::size_t ends = 0;
    for (char c : {'\r', '\n'})
        for (std::size_t at = next(c, 0); at < bytes.size(); at = next(c, at + 1)) ++ends;
    lines_.reserve(ends + 1);

    std::size_t cr = next('\r', 0), lf = next('\n', 0);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (cr < pos) cr = next('\r', pos);
        if (lf < pos) lf = next('\n', pos);
        std::size_t stop = std::min(cr, lf);
        if (stop == bytes.size()) {
            lines_.push_back({pos, bytes.size() - pos, 0});
            break;
        }
        std::size_t after = stop + 1;
        if (bytes[stop] == '\r') {
            // CR LF, and CR CR LF as DOS text mode makes of it, is one end.
            // CRs not followed by LF each end a line (CR-only files).
            std::size_t run = stop;
            while (run < bytes.size() && bytes[run] == '\r') ++run;
            if (run < bytes.size() && run == lf) after = run + 1;
        }
        lines_.push_back({pos, stop - pos, after - stop});
        pos = after;
    }
}

std::optional<std::string_view> TextFile::line(std::size_t n) const {
    if (n == 0 || n > lines_.size()) return std::nullopt;
    const Line &l = lines_[n - 1];
    if (l.written != kNotWritten) return std::string_view(written_[l.written]);
    return std::string_view(bytes_).substr(l.at, l.text_size);
}

bool TextFile::set_line(std::size_t n, std::string text) {
    if (n == 0 || n > lines_.size()) return false;
    Line &l = lines_[n - 1];
    if (l.written == kNotWritten) {
        l.written = written_.size();
        written_.push_back(std::move(text));
    } else {
        written_[l.written] = std::move(text);
    }
    return true;
}

std::string TextFile::bytes() const {
    if (written_.empty()) return bytes_;
    // The lines between two written ones lie side by side in the bytes read.
    std::string out;
    out.reserve(bytes_.size() + 16);
    std::size_t from = 0;
    for (const Line &l : lines_) {
        if (l.written == kNotWritten) continue;
        out.append(bytes_, from, l.at - from);
        out += written_[l.written];
        out += ending(l);
        from = l.at + l.text_size + l.ending_size;
    }
    out.append(bytes_, from, std::string::npos);
    return out;
}

}  // namespace dropfile
