// DOOR.SYS: 52 lines (or the original 31). Time left is on line 18 in
// seconds and line 19 in minutes.
#include <algorithm>

#include "kit/dropfile/fields.h"
#include "kit/dropfile/formats.h"

namespace dropfile {

namespace {

// Minutes from lines 19 and 18. Line 19 is the main field; line 18 settles
// the cases where line 19 holds seconds or nonsense.
std::optional<int> door_sys_minutes(std::optional<long long> m, std::optional<long long> s) {
    bool m_ok = m && *m >= 0 && *m <= 1440;
    bool s_ok = s && *s >= 0 && *s <= 86400;
    if (m_ok && s_ok && *m == *s && *m > 60) return seconds_field(*s);  // seconds on both lines
    if (m_ok) return int(*m);
    if (s_ok) return seconds_field(*s);
    if (m) return minutes_field(*m);
    if (s) return seconds_field(*s);
    return std::nullopt;
}

}  // namespace

void read_door_sys(const TextFile &f, DropRecord &r) {
    if (auto com = com_number(f.text(1))) {
        r.com_port = *com;
        r.says_local = *com == 0;
    }
    // Line 5 is the locked rate the port runs at; old files have Y/N there.
    r.rate = sane_rate(leading_int(f.text(5)));
    if (!r.rate) r.rate = sane_rate(leading_int(f.text(2)));
    if (auto node = leading_int(f.text(4)); node && *node > 0 && *node <= 65535) r.node = int(*node);
    r.name = clean_text(f.text(10));
    r.location = clean_text(f.text(11));
    r.security = sane_security(leading_int(f.text(15)));
    r.minutes = door_sys_minutes(leading_int(f.text(19)), leading_int(f.text(18)));
    std::string_view gr = trim(f.text(20));
    r.ansi = iequals(gr, "GR") || iequals(gr, "RIP");
    r.rip = iequals(gr, "RIP");
    r.screen_length = sane_screen_length(leading_int(f.text(21)));
    if (auto num = leading_int(f.text(26)); num && *num > 0 && *num <= 0xffffffffLL)
        r.user_num = uint32_t(*num);
    r.sysop = clean_text(f.text(35));
    r.handle = clean_text(f.text(36));
}

bool write_door_sys(TextFile &f, const TimeUpdate &u) {
    bool changed = false;
    // Seconds clamped as 16-bit readers expect.
    changed |= set_number(f, 18, std::min<long long>(u.minutes * 60LL, 32767));
    changed |= set_number(f, 19, u.minutes);
    if (u.security) changed |= set_number(f, 15, *u.security);
    return changed;
}

}  // namespace dropfile
