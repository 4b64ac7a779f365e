/*
 * Reads a drop file whole through one descriptor, so the type, size and inode checked belong to
 * the very file whose bytes are returned.
 */
#include "kit/dropfile/session.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dropfile {

namespace {
// Far above any drop file (EXITINFO.BBS, the largest, is 2363 bytes).
constexpr off_t kMaxDropFile = 64 * 1024;
}  // namespace

bool read_drop_bytes(const std::string &path, std::string &out, FileIdentity *identity) {
    struct stat name {};
    bool link = ::lstat(path.c_str(), &name) == 0 && S_ISLNK(name.st_mode);
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before fstat could
    // reject it.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxDropFile;
    if (ok && identity) *identity = FileIdentity{true, link, st.st_dev, st.st_ino};
    out.clear();
    char buf[4096];
    while (ok) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        out.append(buf, std::size_t(n));
        // The file may grow after fstat, so the limit is checked again: 65536 bytes pass, 65537
        // fail.
        if (out.size() > std::size_t(kMaxDropFile)) ok = false;
    }
    ::close(fd);
    return ok;
}

}  // namespace dropfile
