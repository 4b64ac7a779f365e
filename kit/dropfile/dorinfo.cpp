// DORINFOx.DEF: 13 lines (12 on some BBSes). Minutes left on line 12.
#include "kit/dropfile/fields.h"
#include "kit/dropfile/formats.h"

namespace dropfile {

namespace {
std::string join(std::string first, const std::string &last) {
    if (!last.empty()) {
        if (!first.empty()) first += ' ';
        first += last;
    }
    return first;
}
}  // namespace

void read_dorinfo(const TextFile &f, DropRecord &r) {
    r.system = clean_text(f.text(1));
    r.sysop = join(clean_text(f.text(2)), clean_text(f.text(3)));
    if (auto com = com_number(f.text(4))) {
        r.com_port = *com;
        r.says_local = *com == 0;
    }
    r.rate = sane_rate(leading_int(f.text(5)));
    r.name = join(clean_text(f.text(7)), clean_text(f.text(8)));
    r.location = clean_text(f.text(9));
    // 0 none; 1 ANSI; 2 ANSI (RBBS) or AVATAR (EleBBS): ANSI is safe for
    // both; 3 RIP-capable: ANSI. EXITINFO.BBS, when beside it, says more.
    if (auto g = leading_int(f.text(10))) r.ansi = *g >= 1 && *g <= 3;
    r.security = sane_security(leading_int(f.text(11)));
    if (auto m = leading_int(f.text(12))) r.minutes = minutes_field(*m);
}

bool write_dorinfo(TextFile &f, const TimeUpdate &u) {
    bool changed = set_number(f, 12, u.minutes);
    if (u.security) changed |= set_number(f, 11, *u.security);
    return changed;
}

}  // namespace dropfile
