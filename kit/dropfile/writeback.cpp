// Writing the caller's time back at exit, into the file that was read, in
// its own layout, changing nothing else. replace_file swaps the new
// contents in whole, so a crash or a kill leaves either the old file or the
// new one, never a torn one. A file that cannot be written is named with the
// reason, for the exit to report.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "kit/dropfile/dropfile.h"
#include "kit/dropfile/formats.h"
#include "kit/dropfile/replace_file.h"
#include "kit/dropfile/session.h"

namespace dropfile {

namespace {

std::string base_name(const std::string &path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes one file; false (with the failure noted) when it could not be done.
bool write_source(DropSource &src, const TimeUpdate &u, WriteBackResult &result) {
    if (src.format == DropFormat::Door32) return true;   // input only
    auto failed = [&](std::string reason) {
        result.failures.push_back({base_name(src.path), std::move(reason)});
        return false;
    };
    std::string out;
    if (!updated_bytes(src.format, src.bytes, u, out)) return true;
    // Someone else changed or removed it since start-up: it is theirs now.
    std::string now;
    FileIdentity read_now;
    errno = 0;
    if (!read_drop_bytes(src.path, now, &read_now))
        return failed(errno ? std::strerror(errno) : "no longer a drop file");
    // Another file under the same name (a link put in its place, or a copy
    // renamed over it) is not the caller's record, whatever it holds.
    const char *swapped = "replaced by another file since the door started";
    const char *linked = "replaced by a symbolic link since the door started";
    if (src.identity.known && read_now.link && !src.identity.link) return failed(linked);
    if (src.identity.known && (read_now.dev != src.identity.dev || read_now.ino != src.identity.ino))
        return failed(swapped);
    if (now != src.bytes) return failed("changed by another program since the door started");
    if (int err = replace_file(src.path, out, &src.identity))
        return failed(err == kNotTheFileRead ? swapped : std::strerror(err));
    src.bytes = out;
    return true;
}

}  // namespace

bool updated_bytes(DropFormat fmt, const std::string &old, const TimeUpdate &u, std::string &out) {
    if (fmt == DropFormat::Exitinfo) {
        out = old;
        return write_exitinfo(out, u);
    }
    TextFile f(old);
    bool changed = false;
    switch (fmt) {
    case DropFormat::DoorSys: changed = write_door_sys(f, u); break;
    case DropFormat::Dorinfo: changed = write_dorinfo(f, u); break;
    case DropFormat::ChainTxt: changed = write_chain_txt(f, u); break;
    case DropFormat::Sfdoors: changed = write_sfdoors(f, u); break;
    case DropFormat::Callinfo: changed = write_callinfo(f, u); break;
    case DropFormat::Door32:
    case DropFormat::Exitinfo: return false;
    }
    out = f.bytes();
    return changed;
}

void remember_start(int minutes, int security) {
    drop_session.minutes_read = minutes;
    drop_session.security_read = security;
}

WriteBackResult write_back(int minutes, int security) {
    WriteBackResult result;
    if (!drop_session.active) return result;
    TimeUpdate u;
    u.minutes = std::max(0, minutes);
    u.spent = drop_session.minutes_read - u.minutes;
    // After a lock-out (or any change by the door) the new level goes back too.
    if (security != drop_session.security_read) u.security = security;
    bool all = write_source(drop_session.primary, u, result);
    if (drop_session.exitinfo) all = write_source(*drop_session.exitinfo, u, result) && all;
    if (!all && u.security) result.security_not_saved = *u.security;
    // A second call must not count the same minutes again.
    drop_session.minutes_read = u.minutes;
    drop_session.security_read = security;
    return result;
}

void reset() {
    drop_session = DropSession{};
    search_trace = SearchTrace{};
}

}  // namespace dropfile
