/*
 * Replaces a file's content by writing a new file in the same directory and renaming it over the
 * old one, so a reader sees either the old bytes or the new ones. replace_file resolves and checks
 * the target, replace_in builds, checks again and renames, and replace_file removes a leftover
 * name on failure. Functions here report 0 or an error number. The name pattern made by
 * replacement_name is the one is_replacement_name accepts, which lets the clean-up find files left
 * by an interrupted run.
 */
#include "kit/dropfile/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace dropfile {

namespace {

constexpr std::string_view kMark = ".quortela-";
constexpr std::size_t kLetters = 6;

// Loops because write may take part of the buffer; returns 0 or the errno.
int write_all(int fd, const std::string &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // Without this, a write that accepts nothing would repeat forever.
        if (n == 0) return EIO;
        done += std::size_t(n);
    }
    return 0;
}

// For base DOOR.SYS the name is ".DOOR.SYS.quortela-" and six random letters or digits.
std::string replacement_name(const std::string &base) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[kLetters];
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random)) {
        // No entropy yet: the clock and the process still make a fresh name
        // (a clash only means another try).
        struct timespec ts {};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        unsigned long long v = (unsigned long long)ts.tv_nsec * 2654435761ull ^ (unsigned long long)::getpid();
        for (unsigned char &c : random) c = (unsigned char)(v >>= 5);
    }
    std::string name = "." + base + std::string(kMark);
    // The array size counts the terminating zero, hence the - 1: the index runs from 0 to 61.
    for (unsigned char c : random) name += kAlphabet[c % (sizeof kAlphabet - 1)];
    return name;
}

constexpr int kNameTries = 100;

// An unnamed file in the directory, or -1 when the file system has none.
int open_unnamed(int dfd) { return ::openat(dfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); }

// Gives the unnamed file `fd` a fresh replacement name; 0 or an errno.
int name_unnamed(int fd, int dfd, const std::string &base, std::string &name) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    for (int i = 0; i < kNameTries; ++i) {
        name = replacement_name(base);
        // Without the privilege to link a descriptor, its /proc name works.
        if (::linkat(fd, "", dfd, name.c_str(), AT_EMPTY_PATH) == 0 ||
            ::linkat(AT_FDCWD, proc.c_str(), dfd, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        // Only a name clash is worth another try; other errors would repeat.
        if (errno != EEXIST) break;
    }
    int err = errno;
    // An empty name tells replace_file that there is nothing to unlink.
    name.clear();
    return err;
}

// A new file under a fresh replacement name; -1 with errno set.
int open_named(int dfd, const std::string &base, std::string &name) {
    for (int i = 0; i < kNameTries; ++i) {
        name = replacement_name(base);
        // O_EXCL refuses a name that already exists, symbolic links included, so no other file is
        // opened by mistake.
        int fd = ::openat(dfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    int err = errno;
    name.clear();
    errno = err;
    return -1;
}

// With no expected identity, or one not known, every file passes.
bool same_file(const struct stat &st, const FileIdentity *expected) {
    return !expected || !expected->known || (st.st_dev == expected->dev && st.st_ino == expected->ino);
}

int replace_in(int dfd, const std::string &base, const struct stat &st, const std::string &bytes,
               std::string &name, FileIdentity *expected) {
    int fd = open_unnamed(dfd);
    const bool unnamed = fd >= 0;
    if (!unnamed) fd = open_named(dfd, base, name);
    if (fd < 0) return errno;
    int err = write_all(fd, bytes);
    // The file starts as 0600 and gets the old file's mode once its content is complete.
    if (!err && ::fchmod(fd, st.st_mode & 07777) != 0) err = errno;
    if (!err && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Not allowed to give it away: it stays ours, with the same mode.
    }
    // The data goes to disk before the rename, or a crash could leave the real name on a file with
    // missing content.
    if (!err && ::fsync(fd) != 0) err = errno;
    if (!err && unnamed) err = name_unnamed(fd, dfd, base, name);
    struct stat made {};
    if (!err && ::fstat(fd, &made) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    // The last look before the rename: swapped meanwhile, it is left alone.
    struct stat now {};
    if (!err && expected && expected->known &&
        (::fstatat(dfd, base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(now.st_mode) ||
         !same_file(now, expected)))
        err = kNotTheFileRead;
    if (!err && ::renameat(dfd, name.c_str(), dfd, base.c_str()) != 0) err = errno;
    // The name now leads to a new inode. Recording it lets a later replacement with the same
    // FileIdentity pass the checks.
    if (!err && expected && expected->known) {
        expected->dev = made.st_dev;
        expected->ino = made.st_ino;
    }
    return err;
}

}  // namespace

int replace_file(const std::string &path, const std::string &bytes, FileIdentity *expected) {
    // The name was a plain file when read; if it is a link now, it leads somewhere else.
    if (expected && expected->known && !expected->link) {
        struct stat name {};
        if (::lstat(path.c_str(), &name) == 0 && S_ISLNK(name.st_mode)) return kNotTheFileRead;
    }
    char resolved[PATH_MAX];
    // Renaming over the resolved path keeps a symbolic link in place and replaces the file it
    // points to. If resolving fails, the path is used as given.
    std::string target = ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (!same_file(st, expected)) return kNotTheFileRead;

    auto slash = target.rfind('/');
    // "DOOR.SYS" gives ".", "/DOOR.SYS" gives "/", and "/bbs/DOOR.SYS" gives "/bbs".
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return errno;
    std::string name;
    int err = replace_in(dfd, base, st, bytes, name, expected);
    if (err && !name.empty()) ::unlinkat(dfd, name.c_str(), 0);
    if (!err) ::fsync(dfd);  // the rename itself on disk
    ::close(dfd);
    return err;
}

bool is_replacement_name(std::string_view name) {
    // The shortest match is 18 characters: the dot, one character of base name, the 10 of the mark
    // and 6 letters.
    if (name.size() < 1 + 1 + kMark.size() + kLetters || name[0] != '.') return false;
    std::string_view tail = name.substr(name.size() - kLetters);
    for (char c : tail)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return name.substr(name.size() - kLetters - kMark.size(), kMark.size()) == kMark;
}

// Deletes regular files with a replacement name last modified before `started`; an equal time is
// kept, so files written since then survive.
void remove_stale_replacements(const std::string &dir, const struct timespec &started) {
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    // On success the stream owns dfd and closedir closes it; on failure it is closed by hand.
    DIR *d = ::fdopendir(dfd);
    if (!d) {
        ::close(dfd);
        return;
    }
    while (dirent *e = ::readdir(d)) {
        if (!is_replacement_name(e->d_name)) continue;
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        bool older = st.st_mtim.tv_sec < started.tv_sec ||
                     (st.st_mtim.tv_sec == started.tv_sec && st.st_mtim.tv_nsec < started.tv_nsec);
        if (older) ::unlinkat(dfd, e->d_name, 0);
    }
    ::closedir(d);
}

}  // namespace dropfile
