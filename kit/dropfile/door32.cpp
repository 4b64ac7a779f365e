// DOOR32.SYS: 11 lines, read only. Nothing reads it back after the door.
#include <string_view>

#include "kit/dropfile/fields.h"
#include "kit/dropfile/formats.h"

namespace dropfile {

namespace {

// Line 4 is the BBS software's name and version; WWIV's begins with its name.
bool written_by_wwiv(std::string_view bbs_id) {
    std::string_view id = trim(bbs_id);
    if (id.size() < 4 || !iequals(id.substr(0, 4), "WWIV")) return false;
    return id.size() == 4 || id[4] == ' ' || id[4] == '\t';
}

}  // namespace

void read_door32(const TextFile &f, DropRecord &r) {
    if (auto t = leading_int(f.text(1)); t && *t >= 0 && *t <= 9) r.door32_comm_type = int(*t);
    if (auto h = leading_int(f.text(2)); h && *h >= -1 && *h <= 1000000) r.door32_handle = int(*h);
    r.rate = sane_rate(leading_int(f.text(3)));
    if (auto num = leading_int(f.text(5)); num && *num > 0 && *num <= 0xffffffffLL)
        r.user_num = uint32_t(*num);
    r.handle = clean_text(f.text(7));
    r.name = clean_text(f.text(6));
    if (r.name.empty()) r.name = r.handle;
    r.security = sane_security(leading_int(f.text(8)));
    // Minutes, except from WWIV, which writes seconds here ("WWIV 5.x" on
    // line 4): read as minutes, 20 minutes left would be 1200. Another
    // BBS's value beyond a day's minutes is taken for seconds too.
    if (auto m = leading_int(f.text(9)))
        r.minutes = written_by_wwiv(f.text(4)) ? seconds_field(*m) : minutes_field(*m);
    std::string_view emu = trim(f.text(10));
    auto code = leading_int(emu);
    if (iequals(emu, "ANSI")) code = 1;
    else if (iequals(emu, "AVATAR")) code = 2;
    else if (iequals(emu, "RIP")) code = 3;
    r.ansi = code == 1 || code == 3 || code == 4;
    r.avatar = code == 2;
    r.rip = code == 3;
    if (auto node = leading_int(f.text(11)); node && *node > 0 && *node <= 65535) r.node = int(*node);
}

}  // namespace dropfile
