// CALLINFO.BBS (Wildcat! 2.x): minutes left on line 5.
#include "kit/dropfile/fields.h"
#include "kit/dropfile/formats.h"

namespace dropfile {

namespace {
// Line 2's rate codes (6 is Synchronet's 38400); 5 is a local session.
std::optional<long long> rate_code(std::optional<long long> code) {
    if (!code) return std::nullopt;
    switch (*code) {
    case 0: return 2400;
    case 1: return 300;
    case 2: return 1200;
    case 3: return 9600;
    case 4: return 19200;
    case 6: return 38400;
    // Code 5 lands here too, so a local session gets no rate from its code.
    default: return std::nullopt;
    }
}
}  // namespace

void read_callinfo(const TextFile &f, DropRecord &r) {
    r.name = clean_text(f.text(1));
    auto code = leading_int(f.text(2));
    r.location = clean_text(f.text(3));
    r.security = sane_security(leading_int(f.text(4)));
    if (auto m = leading_int(f.text(5))) r.minutes = minutes_field(*m);
    r.ansi = iequals(trim(f.text(6)), "COLOR") || iequals(trim(f.text(6)), "COLOUR");
    // The range is checked before the cast, because 4294967296 would wrap to 0 in 32 bits.
    if (auto num = leading_int(f.text(8)); num && *num > 0 && *num <= 0xffffffffLL)
        r.user_num = uint32_t(*num);
    r.screen_length = sane_screen_length(leading_int(f.text(23)));
    r.says_local = code == 5 || iequals(trim(f.text(28)), "LOCAL");
    if (auto com = com_number(f.text(29))) r.com_port = *com;
    r.rate = sane_rate(leading_int(f.text(31)));
    if (!r.rate) r.rate = rate_code(code);
    if (auto node = leading_int(f.text(35)); node && *node > 0 && *node <= 65535) r.node = int(*node);
}

bool write_callinfo(TextFile &f, const TimeUpdate &u) {
    bool changed = set_number(f, 5, u.minutes);
    // Security is touched only when the update carries one; either line's result is enough to make
    // the function return true.
    if (u.security) changed |= set_number(f, 4, *u.security);
    return changed;
}

}  // namespace dropfile
