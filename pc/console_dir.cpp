/*
 * Names, makes and checks the directory that holds the console sockets. A door prepares it as its
 * own, with group access decided by the ConsoleGroup; a watching tool also accepts another user's,
 * as long as neither group nor others can write to it. Both judge an existing directory through an
 * open descriptor rather than by its name.
 */
#include "pc/console_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

std::string console_dir() {
    const char *base = std::getenv("QUORTELA_TMPDIR");
    std::string dir = (base && *base) ? base : "/tmp";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // With QUORTELA_TMPDIR=/var/tmp/ and uid 1000 this gives /var/tmp/quortela-1000.
    return dir + "/quortela-" + std::to_string(static_cast<unsigned long>(geteuid()));
}

std::string console_node_socket(const std::string &dir, int node) {
    return dir + "/node" + std::to_string(node) + ".sock";
}

bool console_group_id(const std::string &name, gid_t &gid, std::string &error) {
    // At most nine digits, so the number cannot overflow a 32-bit gid; a longer run of digits is
    // looked up as a name.
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos &&
        name.size() < 10) {
        gid = static_cast<gid_t>(std::strtoul(name.c_str(), nullptr, 10));
        return true;
    }
    std::vector<char> buf(16384);
    struct group g, *found = nullptr;
    int rc = getgrnam_r(name.c_str(), &g, buf.data(), buf.size(), &found);
    // An unknown name may come back as rc 0 with `found` null, so both are tested.
    if (rc != 0 || !found) {
        error = "ConsoleGroup " + name + ": no such group";
        return false;
    }
    gid = found->gr_gid;
    return true;
}

bool console_dir_prepare(const std::string &dir, gid_t group, std::string &error) {
    bool grouped = group != kNoConsoleGroup;
    // One that exists already is no failure here: it goes through the same checks as a new one.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "console directory " + dir + ": " + std::strerror(errno);
        return false;
    }
    // Checked and changed through one descriptor, so the name cannot be
    // swapped in between.
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    // O_NOFOLLOW makes open() fail on a symbolic link, which ends here too.
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (fd >= 0) close(fd);
        error = "console directory " + dir + " is not a directory";
        return false;
    }
    auto refuse = [&](const std::string &why) {
        close(fd);
        error = "console directory " + dir + " " + why + "; remove it or fix it (" +
                (grouped ? "mode 0750, the ConsoleGroup's" : "mode 0700") + ")";
        return false;
    };
    if (st.st_uid != geteuid()) return refuse("belongs to another user");
    if (st.st_mode & 007) return refuse("is open to other users");
    if (!grouped && (st.st_mode & 070)) return refuse("is open to its group");
    if (grouped && (st.st_mode & 020)) return refuse("is writable by its group");
    // A directory just made with 0700 also comes through here when there is a group, and leaves as
    // 0750.
    if (grouped && (st.st_gid != group || (st.st_mode & 0777) != 0750)) {
        // Group first, mode second: the other way round, the old group could enter for a moment.
        // The uid of -1 leaves the owner alone.
        if (fchown(fd, static_cast<uid_t>(-1), group) != 0 || fchmod(fd, 0750) != 0) {
            // Taken before close(), which may change errno.
            std::string why = std::strerror(errno);
            close(fd);
            error = "console directory " + dir + ": cannot give it to the ConsoleGroup: " + why;
            return false;
        }
    }
    close(fd);
    return true;
}

bool console_dir_watchable(const std::string &dir, std::string &error) {
    struct stat st;
    // lstat() sees a dangling link as present, so it is not taken for a missing directory; the
    // open below refuses it.
    if (lstat(dir.c_str(), &st) != 0 && errno == ENOENT)
        return console_dir_prepare(dir, kNoConsoleGroup, error);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool ok = fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (fd >= 0) close(fd);
    if (!ok) {
        error = "console directory " + dir + " is not a directory";
        return false;
    }
    // Write bits of group and others: 0750 and 0755 pass, 0770 does not.
    if (st.st_mode & 022) {
        error = "console directory " + dir + " is writable by others than its owner; " +
                "remove it or fix it (mode 0700, or 0750 for a ConsoleGroup)";
        return false;
    }
    return true;
}
