// CHAIN.TXT (WWIV): time left on line 16 in seconds, often with decimals.
#include "kit/dropfile/fields.h"
#include "kit/dropfile/formats.h"

namespace dropfile {

void read_chain_txt(const TextFile &f, DropRecord &r) {
    if (auto num = leading_int(f.text(1)); num && *num > 0 && *num <= 0xffffffffLL)
        r.user_num = uint32_t(*num);
    r.handle = clean_text(f.text(2));
    r.name = clean_text(f.text(3));
    if (r.name.empty()) r.name = r.handle;
    r.screen_length = sane_screen_length(leading_int(f.text(10)));
    r.security = sane_security(leading_int(f.text(11)));
    r.ansi = leading_int(f.text(14)).value_or(0) == 1;
    if (auto s = leading_int(f.text(16))) r.minutes = seconds_field(*s);
    // Line 15 is the remote flag, 0 at the local console. Line 20 says KB
    // whenever the caller is not on a modem, which WWIV also writes for a
    // telnet caller, so it decides only where line 15 says nothing.
    std::string_view rate20 = trim(f.text(20));
    if (auto remote = leading_int(f.text(15)))
        r.says_local = *remote == 0;
    else
        r.says_local = iequals(rate20, "KB");
    if (auto com = com_number(f.text(21))) r.com_port = *com;
    r.rate = sane_rate(leading_int(f.text(31)));
    if (!r.rate) r.rate = sane_rate(leading_int(rate20));
    r.system = clean_text(f.text(22));
    r.sysop = clean_text(f.text(23));
}

bool write_chain_txt(TextFile &f, const TimeUpdate &u) {
    bool changed = set_number(f, 16, u.minutes * 60LL);
    if (u.security) changed |= set_number(f, 11, *u.security);
    return changed;
}

}  // namespace dropfile
