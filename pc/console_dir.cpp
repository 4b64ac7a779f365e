/*
 * Chooses the directory for a door's console sockets, prepares it for the door and checks it for
 * the tools. console_dir picks one path for the current user and console_dirs_of lists the
 * candidates for a uid, so the two must keep the same names and order. The door's checks sit in
 * door_may_use, shared by console_dir_prepare, which may change the directory, and
 * console_dir_usable, which only looks. console_dir_trusted serves the tools and accepts another
 * user's directory. Failures return false with a sentence in `error`.
 */
#include "pc/console_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Made at boot by the Debian package (systemd-tmpfiles): root's, sticky,
// writable by the group of the BBS's users only, so nobody else can make a
// door's directory in it first.
constexpr const char *kSystemDir = "/run/quortela";

std::string uid_text(uid_t uid) { return std::to_string(static_cast<unsigned long>(uid)); }

// The last character stays even when it is a slash, so "/" remains "/" while "/tmp//" becomes
// "/tmp".
std::string trimmed(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string tmpdir_base() {
    const char *base = std::getenv("QUORTELA_TMPDIR");
    return trimmed((base && *base) ? base : "/tmp");
}

bool quortela_tmpdir_set() {
    const char *base = std::getenv("QUORTELA_TMPDIR");
    return base && *base;
}

// The system's directory, when it is there as the package makes it and this
// user may make a directory in it.
bool system_dir_usable() {
    struct stat st;
    // lstat does not follow a symbolic link, so one of that name fails S_ISDIR. Write and search
    // permission are both needed to make an entry inside.
    return lstat(kSystemDir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 &&
           (st.st_mode & S_ISVTX) && !(st.st_mode & 002) && access(kSystemDir, W_OK | X_OK) == 0;
}

// $XDG_RUNTIME_DIR when it is this user's own private directory.
std::string runtime_dir() {
    const char *xdg = std::getenv("XDG_RUNTIME_DIR");
    if (!xdg || xdg[0] != '/') return "";
    struct stat st;
    // Any group or other permission bit rules it out: 0700 passes, 0750 does not. An empty result
    // sends console_dir on to /tmp.
    if (lstat(xdg, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077))
        return "";
    return trimmed(xdg);
}

std::string mode_text(mode_t mode) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
    return buf;
}

// What is at `dir` when it is not a directory of its own, in words.
std::string not_a_directory(const std::string &dir, const struct stat &st) {
    std::string what = S_ISLNK(st.st_mode)  ? "a symbolic link"
                       : S_ISREG(st.st_mode) ? "a plain file"
                                             : "not a directory";
    return "console directory " + dir + " is " + what + ", owned by " + user_words(st.st_uid);
}

// The uid in a quortela-<uid> name; kNoUser for any other name.
uid_t uid_in_name(const std::string &dir) {
    size_t slash = dir.rfind('/');
    std::string name = slash == std::string::npos ? dir : dir.substr(slash + 1);
    const std::string prefix = "quortela-";
    if (name.rfind(prefix, 0) != 0) return kNoUser;
    std::string digits = name.substr(prefix.size());
    // At most nine digits are taken, which keeps the number within 32 bits: "quortela-1002" gives
    // 1002, while "quortela" and "quortela-10x" give kNoUser.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return kNoUser;
    return static_cast<uid_t>(std::strtoul(digits.c_str(), nullptr, 10));
}

// A tool's words for a directory it may not enter.
std::string no_access(const std::string &dir, const struct stat &st) {
    std::string owner = user_name(st.st_uid);
    // With neither read nor search permission for the group, joining it would not help, so the
    // message leaves the group out.
    if (!(st.st_mode & 050))
        return "permission denied: " + dir + " belongs to " + owner + " and is private to it (mode " +
               mode_text(st.st_mode) + ")";
    std::string group = group_name(st.st_gid);
    if (!in_group(st.st_gid))
        return "permission denied: " + dir + " belongs to " + owner + ", group " + group +
               "; you are not in " + group;
    return "permission denied: " + dir + " belongs to " + owner + ", group " + group;
}

}  // namespace

std::string permission_denied(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return "permission denied: " + path;
    return no_access(path, st);
}

namespace {

// The common checks of the door: `st` is what is at `dir` (not followed).
bool door_may_use(const std::string &dir, const struct stat &st, bool grouped, std::string &error,
                  bool &fix_mode) {
    fix_mode = false;
    if (!S_ISDIR(st.st_mode)) {
        error = not_a_directory(dir, st);
        return false;
    }
    if (st.st_uid != geteuid()) {
        error = "console directory " + dir + " is owned by " + user_words(st.st_uid);
        return false;
    }
    // Writable by others: they may have put anything into it.
    if (st.st_mode & 002) {
        error = "console directory " + dir + " is writable by every user (mode " +
                mode_text(st.st_mode) + ")";
        return false;
    }
    if (st.st_mode & 020) {
        error = "console directory " + dir + " is writable by its group " + group_name(st.st_gid) +
                " (mode " + mode_text(st.st_mode) + ")";
        return false;
    }
    // An own directory with a merely different mode is accepted: 0755 passes the tests above and
    // sets fix_mode, and console_dir_prepare then brings it to 0700 or 0750. The comparison covers
    // the setuid, setgid and sticky bits too.
    mode_t want = grouped ? 0750 : 0700;
    fix_mode = (st.st_mode & 07777) != want;
    return true;
}

}  // namespace

std::string console_dir(bool grouped) {
    if (quortela_tmpdir_set()) return tmpdir_base() + "/quortela-" + uid_text(geteuid());
    if (system_dir_usable()) return std::string(kSystemDir) + "/quortela-" + uid_text(geteuid());
    // A grouped console passes over the runtime directory, which runtime_dir accepts only when it
    // is closed to the group.
    std::string runtime = grouped ? "" : runtime_dir();
    // This name carries no uid, so uid_in_name gives kNoUser for it and console_dir_trusted takes
    // the directory's owner as it finds it.
    if (!runtime.empty()) return runtime + "/quortela";
    return "/tmp/quortela-" + uid_text(geteuid());
}

std::vector<std::string> console_dirs_of(uid_t uid) {
    std::string name = "/quortela-" + uid_text(uid);
    if (quortela_tmpdir_set()) return {tmpdir_base() + name};
    std::vector<std::string> dirs = {std::string(kSystemDir) + name};
    // XDG_RUNTIME_DIR tells only of this process's own user, so no runtime directory is listed for
    // another uid.
    if (uid == geteuid()) {
        std::string runtime = runtime_dir();
        if (!runtime.empty()) dirs.push_back(runtime + "/quortela");
    }
    dirs.push_back("/tmp" + name);
    return dirs;
}

namespace {
// Shared by console_node_socket and is_node_socket, so the names made and the names recognised
// change together.
constexpr std::string_view kSocketPrefix = "node", kSocketSuffix = ".sock";
}  // namespace

std::string console_node_socket(const std::string &dir, int node) {
    return dir + "/" + std::string(kSocketPrefix) + std::to_string(node) + std::string(kSocketSuffix);
}

// The name must be longer than both parts together, so "node.sock" is refused. What stands between
// is not checked: "nodeX.sock" passes. The listener's temporary "node1.sock.1234" fails on its
// ending.
bool is_node_socket(std::string_view name) {
    return name.size() > kSocketPrefix.size() + kSocketSuffix.size() && name.starts_with(kSocketPrefix) &&
           name.ends_with(kSocketSuffix);
}

std::string user_name(uid_t uid) {
    struct passwd pw, *found = nullptr;
    char buf[4096];
    // getpwuid_r returns 0 with a null `found` when the uid has no entry, hence both tests. The
    // name points into buf and is copied into the result before buf goes.
    if (getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found) return found->pw_name;
    return uid_text(uid);
}

std::string group_name(gid_t gid) {
    struct group g, *found = nullptr;
    std::vector<char> buf(16384);
    if (getgrgid_r(gid, &g, buf.data(), buf.size(), &found) == 0 && found) return found->gr_name;
    return std::to_string(static_cast<unsigned long>(gid));
}

std::string user_words(uid_t uid) {
    std::string name = user_name(uid);
    // user_name falls back to the number, which would otherwise be printed twice, as "user 1002
    // (1002)".
    if (name == uid_text(uid)) return "user " + name;
    return "user " + name + " (" + uid_text(uid) + ")";
}

bool in_group(gid_t gid) {
    if (getegid() == gid) return true;
    int n = getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    // The call with size 0 only asked for the count. Should this one fail, n is -1 and the loop
    // does not run.
    n = getgroups(n, groups.data());
    for (int i = 0; i < n; ++i)
        if (groups[static_cast<size_t>(i)] == gid) return true;
    return false;
}

bool console_group_id(const std::string &name, gid_t &gid, std::string &error) {
    // A number goes through without a lookup, so its group need not exist; ten digits or more are
    // looked up as a name instead.
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos &&
        name.size() < 10) {
        gid = static_cast<gid_t>(std::strtoul(name.c_str(), nullptr, 10));
        return true;
    }
    std::vector<char> buf(16384);
    struct group g, *found = nullptr;
    int rc = getgrnam_r(name.c_str(), &g, buf.data(), buf.size(), &found);
    if (rc != 0 || !found) {
        error = "ConsoleGroup " + name + ": no such group";
        return false;
    }
    gid = found->gr_gid;
    return true;
}

std::string console_group_problem(gid_t group, const std::string &group_text) {
    // Root may give its files to any group.
    if (group == kNoConsoleGroup || geteuid() == 0 || in_group(group)) return "";
    std::string me = user_name(geteuid()), name = group_text.empty() ? group_name(group) : group_text;
    return "ConsoleGroup " + name + ": " + me + " is not in the group, so the console stays " + me +
           "'s alone (mode 0700); add " + me + " to the group " + name + " (usermod -aG " + name +
           " " + me + ") and start the door again";
}

bool console_dir_prepare(const std::string &dir, gid_t group, std::string &error) {
    bool grouped = group != kNoConsoleGroup;
    // EEXIST is no failure here: whatever stands at the name is judged below, and a directory just
    // made goes through the same checks.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "console directory " + dir + ": " + std::strerror(errno);
        return false;
    }
    // Checked and changed through one descriptor, so the name cannot be
    // swapped in between.
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) {
        error = "console directory " + dir + ": " + std::strerror(errno);
        return false;
    }
    bool fix_mode = false;
    if (!door_may_use(dir, st, grouped, error, fix_mode)) return false;
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat now;
    // O_NOFOLLOW refuses a link put in the name's place since lstat, and equal device and inode
    // numbers show that the descriptor is the directory that was checked.
    if (fd < 0 || fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        int err = errno;
        if (fd >= 0) close(fd);
        error = "console directory " + dir + (fd < 0 ? ": " + std::string(std::strerror(err))
                                                     : std::string(" was replaced while it was checked"));
        return false;
    }
    bool regroup = grouped && now.st_gid != group;
    // The group changes before the mode, so 0750 is not set while the directory still belongs to
    // the former group. A uid of -1 leaves the owner as it is. After a change of group the mode is
    // set again even when it was right before.
    if ((regroup && fchown(fd, static_cast<uid_t>(-1), group) != 0) ||
        ((fix_mode || regroup) && fchmod(fd, grouped ? 0750 : 0700) != 0)) {
        std::string why = std::strerror(errno);
        close(fd);
        error = "console directory " + dir + ": cannot give it to the ConsoleGroup: " + why;
        return false;
    }
    close(fd);
    return true;
}

bool console_dir_usable(const std::string &dir, gid_t group, std::string &error) {
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            error = "console directory " + dir + ": " + std::strerror(errno);
            return false;
        }
        // For a missing directory the parent decides: "/a/b" asks about "/a", "/a" about "/", and
        // a bare name about ".".
        size_t slash = dir.rfind('/');
        std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
        if (access(parent.c_str(), W_OK | X_OK) != 0) {
            error = "console directory " + dir + " cannot be made in " + parent + ": " +
                    std::strerror(errno);
            return false;
        }
        return true;
    }
    // The flag is dropped: a mode that console_dir_prepare would put right is no complaint here.
    bool fix_mode = false;
    return door_may_use(dir, st, group != kNoConsoleGroup, error, fix_mode);
}

bool console_dir_trusted(const std::string &dir, uid_t &owner, std::string &error, bool *missing) {
    if (missing) *missing = false;
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) {
        int err = errno;
        // Only ENOENT counts as missing. Other failures, such as a parent that may not be
        // searched, leave it false, so a caller can tell "not there yet" from "cannot look".
        if (err == ENOENT && missing) *missing = true;
        error = "console directory " + dir + ": " + std::strerror(err);
        return false;
    }
    uid_t named = uid_in_name(dir);
    if (!S_ISDIR(st.st_mode)) {
        error = not_a_directory(dir, st) + "; refused";
        return false;
    }
    if (named != kNoUser && st.st_uid != named) {
        error = "console directory " + dir + " is owned by " + user_words(st.st_uid) + ", not by " +
                user_words(named) + " whose doors it is named for; refused";
        return false;
    }
    if (st.st_mode & 002) {
        error = "console directory " + dir + " of " + user_words(st.st_uid) +
                " is writable by every user (mode " + mode_text(st.st_mode) + "); refused";
        return false;
    }
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        error = err == EACCES ? no_access(dir, st)
                              : "console directory " + dir + ": " + std::strerror(err);
        return false;
    }
    struct stat now;
    bool same = fstat(fd, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
    close(fd);
    if (!same) {
        error = "console directory " + dir + " was replaced while it was checked; refused";
        return false;
    }
    // Reading it is not enough to reach its sockets.
    if (access(dir.c_str(), X_OK) != 0) {
        error = no_access(dir, st);
        return false;
    }
    // Written only once every check has passed; a refusal leaves the caller's value alone.
    owner = st.st_uid;
    return true;
}

std::string headless_because(const std::string &why) {
    return why + "; the door serves the caller without a sysop's console socket (headless) "
                 "until that is put right";
}

std::vector<std::string> console_dir_report(const std::string &group, bool socket_only) {
    std::vector<std::string> out;
    gid_t gid = kNoConsoleGroup;
    std::string error;
    if (!group.empty() && console_group_id(group, gid, error)) {
        std::string problem = console_group_problem(gid, group);
        if (!problem.empty()) {
            out.push_back(problem);
            // The door would keep its console private in this case, so the rest of the report
            // looks at the ungrouped directory and mode.
            gid = kNoConsoleGroup;
        }
    }
    if (socket_only) return out;
    std::string dir = console_dir(gid != kNoConsoleGroup);
    if (!console_dir_usable(dir, gid, error)) out.push_back(headless_because(error));
    return out;
}
