/*
 * Finds the configuration directory, makes it private to the user, and reads the login token kept
 * there or creates it. web_token drives the rest: open_web_config_dir gives it a directory
 * descriptor, and the token file is opened relative to that, so both steps concern the same
 * directory even if the path is changed meanwhile. A file that exists must pass read_token's
 * checks and is never overwritten. Errors are put into words straight after the failing call,
 * before cleanup can change errno.
 */
#include "sysop/web/web_token.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sysop/web/web_random.h"

namespace {

const char kTokenFile[] = "web-token";

std::string errno_text() { return std::strerror(errno); }

// A HOME that is unset or relative is passed over for the password entry of the effective user,
// the same uid the ownership checks use.
std::string home_dir()
{
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    struct passwd *pw = getpwuid(geteuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

// mkdir that is content with a directory already there.
bool make_dir(const std::string &path, std::string &error)
{
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    error = "cannot make " + path + ": " + errno_text();
    return false;
}

// Closes its descriptor on every return path. It cannot be copied, as two owners would close the
// same number twice; a negative value is held but not closed.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { if (fd_ >= 0) close(fd_); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The checks use fstat on the open descriptor, not the path, so they describe the very file that
// is read. The descriptor stays the caller's to close.
bool read_token(int fd, const std::string &path, std::string &token, std::string &error)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        error = "cannot read " + path + ": " + errno_text();
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + " is not a regular file; refused";
        return false;
    }
    if (st.st_uid != geteuid()) {
        error = path + " belongs to uid " + std::to_string(st.st_uid) + ", not to you (uid " +
                std::to_string(geteuid()) + "); refused";
        return false;
    }
    // 077 covers the group's and others' bits: mode 640 leaves 040 and is refused. The three
    // shifts below print the mode's octal digits, 6, 4 and 0.
    if (st.st_mode & 077) {
        error = path + " may be read or written by others than you (mode " +
                std::to_string((st.st_mode >> 6) & 7) + std::to_string((st.st_mode >> 3) & 7) +
                std::to_string(st.st_mode & 7) + "); refused: remove it, and a new token is made at the next start";
        return false;
    }
    // One byte more than the 256 accepted: a full buffer shows that the file is too long, without
    // reading the rest.
    char buf[257];
    size_t got = 0;
    while (got < sizeof buf) {
        ssize_t r = read(fd, buf + got, sizeof buf - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            error = "cannot read " + path + ": " + errno_text();
            return false;
        }
        if (r == 0) break;
        got += (size_t)r;
    }
    std::string text(buf, got);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (got == sizeof buf || !looks_like_token(text)) {
        error = path + " does not hold a token; remove it, and a new one is made at the next start";
        return false;
    }
    token = text;
    return true;
}

}  // namespace

std::string web_config_dir()
{
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/quortela";
    return home_dir() + "/.config/quortela";
}

// Returns a descriptor the caller must close, or -1 with error set. Only the last two levels are
// created, the directory and its parent, so anything above has to exist.
int open_web_config_dir(const std::string &dir, std::string &error)
{
    size_t slash = dir.find_last_of('/');
    // A slash at position 0 means the parent is the root, which needs no making.
    if (slash != std::string::npos && slash > 0) {
        std::string parent = dir.substr(0, slash);
        struct stat st;
        if (stat(parent.c_str(), &st) != 0 && !make_dir(parent, error)) return -1;
    }
    if (!make_dir(dir, error)) return -1;
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + dir + ": " + errno_text();
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = dir + " is not a directory";
        close(fd);
        return -1;
    }
    if (st.st_uid != geteuid()) {
        error = dir + " belongs to uid " + std::to_string(st.st_uid) + ", not to you (uid " +
                std::to_string(geteuid()) + "); refused";
        close(fd);
        return -1;
    }
    // Wider permissions on the directory are narrowed rather than refused, unlike the token
    // file's. This comes after the ownership check, so another user's directory is left untouched.
    if ((st.st_mode & 077) && fchmod(fd, 0700) != 0) {
        error = "cannot make " + dir + " yours alone (chmod 700): " + errno_text();
        close(fd);
        return -1;
    }
    return fd;
}

// The characters are those base64url produces, and random_secret's 43 exceed the minimum of 32, so
// a token made here passes when it is read back.
bool looks_like_token(const std::string &text)
{
    if (text.size() < 32) return false;
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

bool web_token(const std::string &dir, std::string &token, std::string &error, bool *made)
{
    if (made) *made = false;
    Fd dfd(open_web_config_dir(dir, error));
    if (dfd.get() < 0) return false;
    const std::string path = dir + "/" + kTokenFile;

    // The second round is for a file that appears between the failed open and the exclusive
    // create: it is then read like any other. If it has vanished again, creation gets one more
    // try.
    for (int attempt = 0; attempt < 2; attempt++) {
        // O_NOFOLLOW makes a symbolic link fail with ELOOP. O_NONBLOCK keeps the open from hanging
        // on a named pipe, which read_token then refuses as not a regular file.
        int fd = openat(dfd.get(), kTokenFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            Fd file(fd);
            return read_token(fd, path, token, error);
        }
        if (errno == ELOOP) {
            error = path + " is a symbolic link; refused";
            return false;
        }
        if (errno != ENOENT) {
            error = "cannot open " + path + ": " + errno_text();
            return false;
        }
        // Not there: made here, exclusively, so a file that appears
        // meanwhile is read (and checked) instead.
        fd = openat(dfd.get(), kTokenFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            error = "cannot make " + path + ": " + errno_text();
            return false;
        }
        Fd file(fd);
        std::string fresh = random_secret();
        std::string line = fresh + "\n";
        // The token is handed out only once it is written and synced, so a login link does not
        // rest on a token the disk may lack.
        if (write(fd, line.data(), line.size()) != (ssize_t)line.size() || fsync(fd) != 0) {
            error = "cannot write " + path + ": " + errno_text();
            // A partly written file would be refused at the next start, so it is removed.
            unlinkat(dfd.get(), kTokenFile, 0);
            return false;
        }
        token = fresh;
        if (made) *made = true;
        return true;
    }
    error = "cannot make " + path + ": it keeps appearing and going";
    return false;
}
