#include "kit/line/charset.h"

std::string Utf8Charset::encode(std::string_view cp437) { return cp437_to_utf8(cp437); }
