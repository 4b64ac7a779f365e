/*
 * Delegates the output conversion to cp437_to_utf8 and folds accepted spellings such as "UTF-8"
 * into one lower-case name.
 */
#include "kit/line/charset.h"

#include "kit/options.h"

std::string Utf8Charset::encode(std::string_view cp437) { return cp437_to_utf8(cp437); }

std::string charset_name(std::string_view name) {
    if (iequals(name, "auto")) return "auto";
    if (iequals(name, "cp437")) return "cp437";
    if (iequals(name, "utf8") || iequals(name, "utf-8")) return "utf8";
    return "";
}
