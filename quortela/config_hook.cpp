#include <cstdlib>

#include <string>

#include "kit/options.h"
#include "quortela/door.h"

// Reads a "%d"-style integer: blanks skipped, optional sign, digits. False
// when no digit follows.
static bool read_decimal(const char *s, long &out) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\v' || *s == '\f') ++s;
    const char *p = s;
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') return false;
    out = std::strtol(s, nullptr, 10);
    return true;
}

// The door's one keyword; any other is none of the kit's nor the door's,
// and the sysop is told.
void CustomConfigFunction(char *pszKeyword, char *pszOptions) {
    if (!iequals(pszKeyword, "ScrollDistance")) {
        std::string why = std::string("unknown keyword \"") + pszKeyword + "\"";
        kit_config_warning(why.c_str());
        return;
    }
    long v;
    if (read_decimal(pszOptions, v))
        scroll_distance = static_cast<int16_t>(v);
    else
        kit_config_warning("ScrollDistance needs a number of lines; it stays as it was");
}
