/*
 * Copies the record from dropfile::find into od_control and drop_info, and at exit hands the time
 * and security level in od_control to dropfile::write_back. dropfile_read has to come first,
 * because it also records the starting values that the write-back counts from. The fallback
 * warning is built from the trace of the latest search, so it describes whichever find ran last.
 */
#include "kit/drop_control.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "kit/control.h"
#include "kit/dropfile/dropfile.h"
#include "kit/dropfile/fields.h"
#include "kit/startup_report.h"
#include "pc/descriptor_reserve.h"


namespace {

using dropfile::DropFormat;

uint8_t info_type(DropFormat fmt, bool with_exitinfo) {
    switch (fmt) {
    case DropFormat::Door32: return INFO_DOOR32;
    case DropFormat::DoorSys: return INFO_DOORSYS;
    case DropFormat::Dorinfo: return with_exitinfo ? INFO_EXITINFO : INFO_DORINFO;
    case DropFormat::ChainTxt: return INFO_CHAINTXT;
    case DropFormat::Sfdoors: return INFO_SFDOORS;
    case DropFormat::Callinfo: return INFO_CALLINFO;
    case DropFormat::Exitinfo: return INFO_EXITINFO;
    }
    return INFO_NONE;
}

void apply(const dropfile::DropFound &found) {
    using dropfile::copy_cut;
    const dropfile::DropRecord &r = found.record;
    OdControl &c = od_control;
    copy_cut(c.user_name, sizeof c.user_name, r.name);
    // Optional fields the file left empty or unset keep what od_control already held. The name,
    // time limit, terminal flags, baud and port are overwritten every time.
    if (!r.handle.empty()) copy_cut(c.user_handle, sizeof c.user_handle, r.handle);
    if (!r.location.empty()) copy_cut(c.user_location, sizeof c.user_location, r.location);
    if (!r.sysop.empty()) copy_cut(c.sysop_name, sizeof c.sysop_name, r.sysop);
    if (!r.system.empty()) copy_cut(c.system_name, sizeof c.system_name, r.system);
    // Missing minutes become 30. The clamp to one day also keeps the value within int16_t.
    c.user_timelimit =
        int16_t(std::clamp(r.minutes.value_or(dropfile::kDefaultMinutes), 0, 1440));
    if (r.security) c.user_security = uint16_t(*r.security);
    c.user_ansi = r.ansi;
    c.user_avatar = r.avatar;
    c.user_rip = r.rip;
    if (r.screen_length) c.user_screen_length = uint16_t(*r.screen_length);
    if (r.attribute) {
        c.user_attribute = *r.attribute;
        c.od_page_pausing = (*r.attribute & 0x04) != 0;
    }
    if (r.wantchat) c.user_wantchat = *r.wantchat;
    c.baud = r.says_local ? 0 : uint32_t(r.rate.value_or(dropfile::kDefaultRate));
    // COM numbers count from 1 and the port from 0: COM1 gives 0, COM256 gives 255, and an unset
    // -1 gives 0 as well.
    c.port = (r.com_port >= 1 && r.com_port <= 256) ? uint8_t(r.com_port - 1) : 0;
    c.od_info_type = info_type(found.format, found.with_exitinfo);

    drop_info = DropInfo{};
    drop_info.path = found.path;
    drop_info.door32_comm_type = r.door32_comm_type;
    drop_info.door32_handle = r.door32_handle;
    drop_info.says_local = r.says_local;
    drop_info.com_port = r.com_port;
    drop_info.node = r.node;
}

}  // namespace

std::string dropfile_fallback_warning() {
    const dropfile::SearchTrace &t = dropfile::last_search();
    if (t.fallback.empty() || t.taken.empty()) return "";
    return "-P " + t.fallback + "; the drop file used instead is " + t.taken;
}

bool dropfile_read() {
    drop_info = DropInfo{};
    // strnlen stops at the end of the array, so a path that fills it without a terminator is not
    // read past.
    std::string_view info(od_control.info_path,
                          strnlen(od_control.info_path, sizeof od_control.info_path));
    auto found = dropfile::find(info, od_control.od_node);
    if (!found) return false;
    // The BBS meant another file: the door may be reading a stale one.
    std::string warning = dropfile_fallback_warning();
    if (!warning.empty()) startup_warning(warning);
    apply(*found);
    // Read back from od_control after apply, so the remembered start is the defaulted and clamped
    // value, such as 30 for a file without minutes.
    dropfile::remember_start(od_control.user_timelimit, od_control.user_security);
    return true;
}

dropfile::WriteBackResult dropfile_write_back() {
    if (od_control.od_info_type == INFO_CUSTOM) return {};
    // Clients of the console may have filled the descriptor table.
    DescriptorsInUse reserve;
    // The local reserve is destroyed after this call has produced its result.
    return dropfile::write_back(od_control.user_timelimit, od_control.user_security);
}

void dropfile_reset() {
    dropfile::reset();
    drop_info = DropInfo{};
}
