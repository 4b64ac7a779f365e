// Finding and reading the standard drop file.
//
// Where: the configured info path first (a directory, or the drop file itself;
// '\' and '/' both separate directories), then the current directory.
// File names are looked up without regard to case; when several names
// differ only in case, the exact upper-case name wins, else the newest.
//
// Which, when a directory holds several: the BBS writes all the files of
// one call together, so a file more than a minute older than the newest
// drop file there is a leftover of an earlier call or another door and
// comes after the fresh ones. Among files of the same age the order is:
//   DOOR32.SYS    (says whether the caller is on a socket)
//   DOOR.SYS      (most fields)
//   DORINFOx.DEF  (with EXITINFO.BBS beside it for the extended data)
//   CHAIN.TXT, SFDOORS.DAT, CALLINFO.BBS
//   EXITINFO.BBS  alone
// A named file comes before all of them. A file without the caller's name
// is not usable and the next one is tried.
//
// The DORINFO digit: DORINFO<node>.DEF in decimal, then the hex letter
// (nodes 10-15) and the lower-case letters from node 11 on (DORINFO0.DEF for
// node 10) that some BBSes write, then DORINFO1.DEF, DORINFO.DEF, and any
// DORINFO?.DEF.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/dropfile/dropfile.h"
#include "kit/dropfile/fields.h"
#include "kit/dropfile/formats.h"
#include "kit/dropfile/replace_file.h"
#include "kit/dropfile/session.h"

namespace dropfile {

namespace {

constexpr int64_t kFreshNs = 60LL * 1000000000LL;

struct Found {
    std::string path;
    DropFormat format;
    int64_t mtime_ns = 0;
    bool stale = false;   // more than a minute older than the newest beside it
};


int64_t mtime_ns(const struct stat &st) {
    return int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

std::string join_path(const std::string &dir, const std::string &name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string absolute_path(const std::string &path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return path;
    return path == "." ? std::string(cwd) : join_path(cwd, path);
}

// The directory's regular files.
struct Listing {
    std::string dir;
    std::vector<std::string> names;
};

Listing list_dir(const std::string &dir) {
    Listing l{dir, {}};
    DIR *d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return l;
    while (dirent *e = ::readdir(d)) l.names.emplace_back(e->d_name);
    ::closedir(d);
    std::sort(l.names.begin(), l.names.end());
    return l;
}

// The best entry of the listing that `match` accepts: `preferred` spelled
// exactly, else the newest.
std::optional<Found> pick(const Listing &l, DropFormat fmt,
                          const std::function<bool(const std::string &)> &match,
                          const std::string &preferred) {
    std::optional<Found> best;
    for (const std::string &name : l.names) {
        if (!match(name)) continue;
        std::string path = join_path(l.dir, name);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        Found f{path, fmt, mtime_ns(st)};
        if (name == preferred) return f;
        if (!best || f.mtime_ns > best->mtime_ns) best = f;
    }
    return best;
}

std::optional<Found> pick_name(const Listing &l, DropFormat fmt, const std::string &want,
                               bool exact_case = false) {
    return pick(
        l, fmt,
        [&](const std::string &n) { return exact_case ? n == want : iequals(n, want); }, want);
}

bool dorinfo_pattern(const std::string &n) {
    return n.size() == 12 && iequals(n.substr(0, 7), "DORINFO") && iequals(n.substr(8), ".DEF");
}

std::optional<Found> find_dorinfo(const Listing &l, int node) {
    if (node <= 0) node = 1;
    std::vector<std::pair<std::string, bool>> names;   // name, exact case
    names.push_back({"DORINFO" + std::to_string(node) + ".DEF", false});
    if (node >= 10 && node <= 15) names.push_back({std::string("DORINFO") + char('A' + node - 10) + ".DEF", false});
    if (node == 10) names.push_back({"DORINFO0.DEF", false});
    if (node >= 11 && node <= 36) names.push_back({std::string("DORINFO") + char('a' + node - 11) + ".DEF", true});
    names.push_back({"DORINFO1.DEF", false});
    names.push_back({"DORINFO.DEF", false});
    for (const auto &[name, exact] : names)
        if (auto f = pick_name(l, DropFormat::Dorinfo, name, exact)) return f;
    // Any other node's name: the first in name order.
    for (const std::string &n : l.names)
        if (dorinfo_pattern(n))
            if (auto f = pick_name(l, DropFormat::Dorinfo, n, true)) return f;
    return std::nullopt;
}

std::optional<DropFormat> format_of_name(const std::string &base) {
    if (iequals(base, "DOOR32.SYS")) return DropFormat::Door32;
    if (iequals(base, "DOOR.SYS")) return DropFormat::DoorSys;
    if (iequals(base, "CHAIN.TXT")) return DropFormat::ChainTxt;
    if (iequals(base, "SFDOORS.DAT")) return DropFormat::Sfdoors;
    if (iequals(base, "CALLINFO.BBS")) return DropFormat::Callinfo;
    if (iequals(base, "EXITINFO.BBS")) return DropFormat::Exitinfo;
    if (iequals(base, "DORINFO.DEF") || dorinfo_pattern(base) ||
        (base.size() > 11 && iequals(base.substr(0, 7), "DORINFO") &&
         iequals(base.substr(base.size() - 4), ".DEF")))
        return DropFormat::Dorinfo;
    return std::nullopt;
}

// Every drop file of the directory in the order they are tried.
std::vector<Found> candidates(const std::string &dir, int node) {
    Listing l = list_dir(dir);
    std::vector<Found> all;
    auto add = [&](std::optional<Found> f) {
        if (f) all.push_back(*f);
    };
    add(pick_name(l, DropFormat::Door32, "DOOR32.SYS"));
    add(pick_name(l, DropFormat::DoorSys, "DOOR.SYS"));
    add(find_dorinfo(l, node));
    add(pick_name(l, DropFormat::ChainTxt, "CHAIN.TXT"));
    add(pick_name(l, DropFormat::Sfdoors, "SFDOORS.DAT"));
    add(pick_name(l, DropFormat::Callinfo, "CALLINFO.BBS"));
    add(pick_name(l, DropFormat::Exitinfo, "EXITINFO.BBS"));
    int64_t newest = 0;
    for (const Found &f : all) newest = std::max(newest, f.mtime_ns);
    for (Found &f : all) f.stale = f.mtime_ns < newest - kFreshNs;
    std::stable_partition(all.begin(), all.end(), [](const Found &f) { return !f.stale; });
    return all;
}

std::string dir_of(const std::string &path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// EXITINFO.BBS beside an accepted DORINFOx.DEF, when it belongs to the same
// call: written with it and naming the same caller.
std::optional<DropSource> exitinfo_beside(const Found &dorinfo, const DropRecord &r,
                                          DropRecord &x) {
    Listing l = list_dir(dir_of(dorinfo.path));
    auto f = pick_name(l, DropFormat::Exitinfo, "EXITINFO.BBS");
    if (!f) return std::nullopt;
    int64_t gap = f->mtime_ns - dorinfo.mtime_ns;
    if (gap > kFreshNs || gap < -kFreshNs) return std::nullopt;
    DropSource src{f->path, DropFormat::Exitinfo, {}, {}};
    if (!read_drop_bytes(f->path, src.bytes, &src.identity)) return std::nullopt;
    auto read = record_of(DropFormat::Exitinfo, src.bytes);
    if (!read || !same_caller(r, *read)) return std::nullopt;
    x = std::move(*read);
    return src;
}


// Reads one candidate; the record when it was usable. What earlier
// write-backs into its directory left half-done goes. Why one was not
// usable goes into the trace.
std::optional<DropFound> take(const Found &f, const struct timespec &started) {
    DropSource src{f.path, f.format, {}, {}};
    if (!read_drop_bytes(f.path, src.bytes, &src.identity)) {
        search_trace.passed_over.push_back(absolute_path(f.path) + ": cannot be read");
        return std::nullopt;
    }
    auto read = record_of(f.format, src.bytes);
    if (!read) {
        search_trace.passed_over.push_back(absolute_path(f.path) + ": no caller's name in it");
        return std::nullopt;
    }
    DropRecord r = std::move(*read);
    std::optional<DropSource> exitinfo;
    if (f.format == DropFormat::Dorinfo) {
        DropRecord x;
        exitinfo = exitinfo_beside(f, r, x);
        if (exitinfo) merge_exitinfo(r, x);
    }
    // Kept absolute: "DoorDir" changes the directory after the file is read,
    // and the write-back at exit must reach the same file.
    src.path = absolute_path(src.path);
    if (exitinfo) exitinfo->path = absolute_path(exitinfo->path);
    DropFound found{std::move(r), f.format, src.path, exitinfo.has_value()};
    drop_session = DropSession{};
    drop_session.active = true;
    drop_session.primary = std::move(src);
    drop_session.exitinfo = std::move(exitinfo);
    remove_stale_replacements(dir_of(drop_session.primary.path), started);
    if (drop_session.exitinfo) remove_stale_replacements(dir_of(drop_session.exitinfo->path), started);
    return found;
}

bool same_dir(const std::string &a, const std::string &b) {
    struct stat sa {}, sb {};
    if (::stat(a.empty() ? "." : a.c_str(), &sa) != 0) return false;
    if (::stat(b.empty() ? "." : b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// How long before the newest a stale file was written, in words.
std::string age_words(int64_t ns) {
    int64_t minutes = (ns + 30LL * 1000000000LL) / (60LL * 1000000000LL);
    if (minutes < 120) return std::to_string(minutes) + " minutes";
    if (minutes < 48 * 60) return std::to_string((minutes + 30) / 60) + " hours";
    return std::to_string((minutes + 12 * 60) / (24 * 60)) + " days";
}

// The trace of one directory once `taken` (an index into `all`) was chosen:
// why it was, and why the files after it were not.
void trace_directory(const std::string &dir, const std::vector<Found> &all, size_t taken) {
    int64_t newest = 0;
    for (const Found &f : all) newest = std::max(newest, f.mtime_ns);
    std::string shown = absolute_path(dir.empty() ? "." : dir);
    if (all.size() == 1)
        search_trace.why = "the only drop file in " + shown;
    else if (!all[taken].stale)
        search_trace.why = "the first in order (DOOR32.SYS, DOOR.SYS, DORINFOx.DEF, CHAIN.TXT, "
                    "SFDOORS.DAT, CALLINFO.BBS, EXITINFO.BBS) of the drop files in " + shown +
                    " written within a minute of the newest";
    else
        search_trace.why = "the newer drop files in " + shown + " could not be used";
    std::string name = all[taken].path.substr(all[taken].path.rfind('/') + 1);
    for (size_t i = taken + 1; i < all.size(); ++i) {
        const Found &f = all[i];
        search_trace.passed_over.push_back(
            absolute_path(f.path) +
            (f.stale ? ": stale, written " + age_words(newest - f.mtime_ns) + " before the newest"
                     : ": comes after " + name));
    }
}

}  // namespace

const SearchTrace &last_search() { return search_trace; }

std::optional<DropRecord> record_of(DropFormat fmt, std::string_view bytes) {
    DropRecord r;
    if (fmt == DropFormat::Exitinfo) {
        read_exitinfo(bytes, r);
    } else {
        TextFile f(bytes);
        switch (fmt) {
        case DropFormat::Door32: read_door32(f, r); break;
        case DropFormat::DoorSys: read_door_sys(f, r); break;
        case DropFormat::Dorinfo: read_dorinfo(f, r); break;
        case DropFormat::ChainTxt: read_chain_txt(f, r); break;
        case DropFormat::Sfdoors: read_sfdoors(f, r); break;
        case DropFormat::Callinfo: read_callinfo(f, r); break;
        case DropFormat::Exitinfo: break;
        }
    }
    if (r.name.empty()) return std::nullopt;
    return r;
}

bool same_caller(const DropRecord &dorinfo, const DropRecord &exitinfo) {
    return iequals(exitinfo.name, dorinfo.name) || iequals(exitinfo.handle, dorinfo.name);
}

void merge_exitinfo(DropRecord &r, const DropRecord &x) {
    if (r.handle.empty()) r.handle = x.handle;
    if (r.location.empty()) r.location = x.location;
    if (!r.minutes) r.minutes = x.minutes;
    if (!r.security) r.security = x.security;
    if (!x.attribute) return;   // layout unknown: name and location only
    r.attribute = x.attribute;
    r.ansi = r.ansi || x.ansi;
    r.avatar = x.avatar;
    r.rip = x.rip;
    if (x.screen_length) r.screen_length = x.screen_length;
    r.wantchat = x.wantchat;
    if (x.user_num) r.user_num = x.user_num;
}

std::optional<DropFound> find(std::string_view info_path, int node) {
    drop_session = DropSession{};
    // File times come from the coarse clock: a file made after this moment
    // is never older than it.
    struct timespec started {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &started);
    search_trace = SearchTrace{};

    std::string info(info_path);
    std::replace(info.begin(), info.end(), '\\', '/');
    info = std::string(trim(info));

    std::optional<Found> named;
    std::vector<std::string> dirs;
    if (!info.empty()) {
        struct stat st {};
        if (::stat(info.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            dirs.push_back(info);
        } else if (info.back() != '/') {
            // The drop file itself, its name looked up without regard to case.
            // A name that is no drop-file name is not guessed at.
            auto slash = info.rfind('/');
            std::string base = slash == std::string::npos ? info : info.substr(slash + 1);
            search_trace.named = absolute_path(info);
            if (auto fmt = format_of_name(base)) {
                named = pick_name(list_dir(dir_of(info)), *fmt, base);
                if (!named) search_trace.named_problem = "no such file";
            } else {
                search_trace.named_problem = ::stat(info.c_str(), &st) == 0
                                          ? "not a drop file's name"
                                          : "no such directory, and not a drop file's name";
            }
        } else {
            search_trace.named = absolute_path(info);
            search_trace.named_problem = "no such directory";
        }
    }
    if (dirs.empty() || !same_dir(dirs.front(), "")) dirs.push_back("");
    for (const std::string &dir : dirs) search_trace.dirs.push_back(absolute_path(dir.empty() ? "." : dir));

    if (named) {
        if (auto found = take(*named, started)) {
            search_trace.taken = found->path;
            search_trace.why = "the path given (-P or BBSDir)";
            return found;
        }
    }
    std::string named_why = search_trace.named_problem;
    if (named) {
        // Why take() passed it over, without the path before it.
        const std::string &last = search_trace.passed_over.back();
        named_why = last.substr(last.rfind(": ") + 2);
    }
    bool given_dir = !dirs.front().empty();
    for (const std::string &dir : dirs) {
        std::vector<Found> all = candidates(dir, node);
        for (size_t i = 0; i < all.size(); ++i) {
            if (auto found = take(all[i], started)) {
                search_trace.taken = found->path;
                trace_directory(dir, all, i);
                if (!search_trace.named.empty())
                    search_trace.fallback = search_trace.named + ": " + named_why;
                else if (given_dir && dir.empty())
                    search_trace.fallback =
                        absolute_path(dirs.front()) + ": no drop file with a caller's name there";
                return found;
            }
        }
    }
    return std::nullopt;
}

}  // namespace dropfile
