/*
 * Turns raw drop-file text into bounded numbers and clean strings, and puts new numbers back into
 * a line without upsetting its layout. The number readers return nullopt for text they cannot
 * read, so a missing value stays distinct from a real zero. On write-back, set_number fetches a
 * line, has with_number rebuild it and stores it only when the text differs, which is how a writer
 * learns whether anything changed.
 */
#include "kit/dropfile/fields.h"

#include <algorithm>
#include <cstring>

namespace dropfile {

namespace {
bool blank(char c) { return c == ' ' || c == '\t'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
constexpr long long kSaturate = 1000000000000LL;
constexpr int kDayMinutes = 1440;
}  // namespace

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (blank(s.back()) || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

std::optional<long long> leading_int(std::string_view s) {
    s = trim(s);
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || !digit(s[0])) return std::nullopt;
    long long v = 0;
    for (char c : s) {
        if (!digit(c)) break;
        // Capping at each digit keeps v at 10^12 or less before the next multiplication, so no run
        // of digits can overflow.
        v = std::min(kSaturate, v * 10 + (c - '0'));
    }
    return negative ? -v : v;
}

std::optional<int> com_number(std::string_view s) {
    s = trim(s);
    if (s.size() >= 3 && iequals(s.substr(0, 3), "COM")) s.remove_prefix(3);
    if (!s.empty() && s.back() == ':') s.remove_suffix(1);
    if (s.empty()) return std::nullopt;
    // Stricter than leading_int, which would read "1x" as 1: here a sign or an inner blank, as in
    // "COM 2", gives nullopt.
    for (char c : s)
        if (!digit(c)) return std::nullopt;
    auto v = leading_int(s);
    if (!v || *v > 65535) return std::nullopt;
    return int(*v);
}

bool yes(std::string_view s) {
    s = trim(s);
    return iequals(s, "TRUE") || iequals(s, "YES") || iequals(s, "Y") || iequals(s, "T") ||
           s == "1";
}

std::string clean_text(std::string_view s) {
    std::string out;
    for (char c : s) {
        // Where char is signed, bytes from 0x80 up would compare below 0x20 and be lost as control
        // bytes.
        unsigned char u = static_cast<unsigned char>(c);
        if (u == '\t') out += ' ';
        else if (u >= 0x20 && u != 0x7f) out += c;
    }
    return std::string(trim(out));
}

void copy_cut(char *dst, std::size_t size, std::string_view s) {
    if (size == 0) return;
    std::size_t n = std::min(size - 1, s.size());
    std::memcpy(dst, s.data(), n);
    dst[n] = '\0';
}

int minutes_field(long long v) {
    if (v < 0) return 0;
    if (v <= kDayMinutes) return int(v);
    // 1440 is still minutes, but 1441 counts as seconds and gives 24; 5400 gives 90.
    return int(std::min<long long>(v / 60, kDayMinutes));
}

int seconds_field(long long v) {
    if (v < 0) return 0;
    return int(std::min<long long>(v / 60, kDayMinutes));
}

std::string with_number(std::string_view line, long long value) {
    std::size_t i = 0;
    while (i < line.size() && blank(line[i])) ++i;
    std::string lead(line.substr(0, i));
    std::size_t j = i;
    if (j < line.size() && (line[j] == '-' || line[j] == '+')) ++j;
    std::size_t digits = j;
    while (j < line.size() && digit(line[j])) ++j;
    std::string number = std::to_string(value);
    if (j == digits) return lead + number;

    std::string frac;
    if (j < line.size() && line[j] == '.') {
        std::size_t k = j + 1;
        while (k < line.size() && digit(line[k])) ++k;
        frac = "." + std::string(k - j - 1, '0');
        j = k;
    }
    // Writers that pad (WWIV's "%8ld.00") keep their column.
    if (!lead.empty() && lead.find('\t') == std::string::npos) {
        // j is already past the fraction, so its length is taken off again. "    3600.00" set to
        // 90 has width 4 + 4 = 8, giving six blanks, "90" and ".00". A tab has no fixed width, so
        // such a lead is kept as it is.
        std::size_t width = lead.size() + (j - i - frac.size());
        lead = number.size() < width ? std::string(width - number.size(), ' ') : std::string();
    }
    return lead + number + frac + std::string(line.substr(j));
}

}  // namespace dropfile

#include "kit/dropfile/formats.h"

namespace dropfile {

bool set_number(TextFile &f, std::size_t n, long long value) {
    auto old = f.line(n);
    if (!old) return false;
    std::string updated = with_number(*old, value);
    if (updated == *old) return false;
    f.set_line(n, std::move(updated));
    return true;
}

}  // namespace dropfile
