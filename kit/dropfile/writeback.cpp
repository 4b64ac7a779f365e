// Writing the caller's time back at exit, into the file that was read, in
// its own layout, changing nothing else. The new contents go to a temporary
// file in the same directory which then replaces the original by rename, so
// a crash or a kill leaves either the old file or the new one, never a torn
// one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "kit/dropfile/dropfile.h"
#include "kit/dropfile/formats.h"
#include "kit/dropfile/session.h"

namespace dropfile {

namespace {

bool write_all(int fd, const std::string &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

// Replaces `path` (through a symbolic link, the file it points to) with
// `bytes`, keeping its permissions and, where allowed, its owner.
bool replace_file(const std::string &path, const std::string &bytes) {
    char resolved[PATH_MAX];
    std::string target = ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;

    auto slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string tmp = dir + "/." + base + ".XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write_all(fd, bytes) && ::fchmod(fd, st.st_mode & 07777) == 0;
    if (ok && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Not allowed to give it away: it stays ours, with the same mode.
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// The file with the update applied; false when nothing would change.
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

void write_source(DropSource &src, const TimeUpdate &u) {
    if (src.format == DropFormat::Door32) return;   // input only
    // Someone else changed or removed it since start-up: it is theirs now.
    std::string now;
    if (!read_drop_bytes(src.path, now) || now != src.bytes) return;
    std::string out;
    if (!updated_bytes(src.format, src.bytes, u, out)) return;
    if (replace_file(src.path, out)) src.bytes = out;
}

}  // namespace

void remember_start(int minutes, int security) {
    drop_session.minutes_read = minutes;
    drop_session.security_read = security;
}

void write_back(int minutes, int security) {
    if (!drop_session.active) return;
    TimeUpdate u;
    u.minutes = std::max(0, minutes);
    u.spent = drop_session.minutes_read - u.minutes;
    // After a lock-out (or any change by the door) the new level goes back too.
    if (security != drop_session.security_read) u.security = security;
    write_source(drop_session.primary, u);
    if (drop_session.exitinfo) write_source(*drop_session.exitinfo, u);
    // A second call must not count the same minutes again.
    drop_session.minutes_read = u.minutes;
    drop_session.security_read = security;
}

void reset() { drop_session = DropSession{}; }

}  // namespace dropfile
