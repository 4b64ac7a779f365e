// SFDOORS.DAT (Spitfire): minutes left on line 7.
#include "kit/dropfile/fields.h"
#include "kit/dropfile/formats.h"

namespace dropfile {

// Lines past the end read as empty text, so a short file needs no length check.
void read_sfdoors(const TextFile &f, DropRecord &r) {
    // 4294967296 would wrap to 0 in a uint32_t, so out-of-range numbers are skipped.
    if (auto num = leading_int(f.text(1)); num && *num > 0 && *num <= 0xffffffffLL)
        r.user_num = uint32_t(*num);
    r.name = clean_text(f.text(2));
    if (r.name.empty()) r.name = clean_text(f.text(4));
    auto caller_rate = leading_int(f.text(5));
    // An empty optional does not equal 0, so only a rate read as 0 means local.
    r.says_local = caller_rate == 0;
    if (auto com = com_number(f.text(6))) r.com_port = *com;
    if (auto m = leading_int(f.text(7))) r.minutes = minutes_field(*m);
    r.ansi = yes(f.text(10));
    r.security = sane_security(leading_int(f.text(11)));
    r.rate = sane_rate(leading_int(f.text(20)));
    if (!r.rate) r.rate = sane_rate(caller_rate);
    if (auto node = leading_int(f.text(24)); node && *node > 0 && *node <= 65535) r.node = int(*node);
    r.location = clean_text(f.text(32));
}

bool write_sfdoors(TextFile &f, const TimeUpdate &u) {
    bool changed = set_number(f, 7, u.minutes);
    if (u.security) changed |= set_number(f, 11, *u.security);
    return changed;
}

}  // namespace dropfile
