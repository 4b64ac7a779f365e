#include "kit/line/charset.h"

#include <cctype>

std::string Utf8Charset::encode(std::string_view cp437) { return cp437_to_utf8(cp437); }

std::string charset_name(std::string_view name) {
    std::string low;
    for (char c : name) low += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (low == "cp437") return "cp437";
    if (low == "utf8" || low == "utf-8") return "utf8";
    return "";
}
