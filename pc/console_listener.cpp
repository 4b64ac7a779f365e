#include "pc/console_listener.h"

#include "pc/clock.h"
#include "pc/waiter.h"
#include "pc/console_wire.h"
#include "pc/descriptor_reserve.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The socket's name and file for a signal handler.
char g_path[sizeof(sockaddr_un::sun_path)];
volatile sig_atomic_t g_have_path = 0;
dev_t g_dev = 0;
ino_t g_ino = 0;
struct timespec g_ctime {};

bool make_address(const std::string &path, sockaddr_un &addr) {
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Removes `path` only while it still is the socket file made by this door
// (device, inode and change time: a file system may give a freed inode
// number to the next file).
void unlink_if_ours(const char *path, dev_t dev, ino_t ino, const struct timespec &ctime) {
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == dev && st.st_ino == ino &&
        st.st_ctim.tv_sec == ctime.tv_sec && st.st_ctim.tv_nsec == ctime.tv_nsec)
        unlink(path);
}

// Tells the door listening on `fd` (connected) that a newer door of its node
// is here, and waits for its "bye": it has given the name up then.
bool older_door_leaves(int fd, Clock &clock, Waiter &waiter) {
    std::string hello = wire::message({"door"});
    if (send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size()))
        return false;
    wire::Reader reader;
    const int64_t end = clock.now_ms() + ConsoleListener::kHandOverMs;
    const uint64_t owner = next_wait_owner();
    for (;;) {
        int64_t left = end - clock.now_ms();
        if (left <= 0) return false;
        WaitSlot slot{owner, fd, POLLIN, 0};
        int rc = waiter.wait(&slot, 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return false;
        char buf[512];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        std::string ignored;
        reader.feed(std::string_view(buf, static_cast<size_t>(n)), ignored);
        for (const wire::Fields &m : reader.take())
            if (m[0] == "bye") return true;
    }
}

// A socket file left at `path`: free to take when nobody listens on it, or
// when an older door of the node listens and gives it up.
bool clear_stale(const std::string &path, const sockaddr_un &addr, Clock &clock, Waiter &waiter,
                 std::string &error,
                 bool may_take_over = true) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return true;  // nothing there
    if (!S_ISSOCK(st.st_mode)) {
        error = "console socket " + path + ": a file of that name exists and is not a socket";
        return false;
    }
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        error = std::string("console socket: ") + std::strerror(errno);
        return false;
    }
    int rc = connect(probe, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
    int err = errno;
    if (rc == 0) {
        bool left = may_take_over && older_door_leaves(probe, clock, waiter);
        close(probe);
        if (left) return clear_stale(path, addr, clock, waiter, error, false);
        error = "console socket " + path + " is in use by another program";
        return false;
    }
    close(probe);
    if (err != ECONNREFUSED) {
        error = "console socket " + path + ": " + std::strerror(err);
        return false;
    }
    unlink(path.c_str());
    return true;
}

}  // namespace

void socket_console_emergency_cleanup() {
    if (!g_have_path) return;
    g_have_path = 0;
    unlink_if_ours(g_path, g_dev, g_ino, g_ctime);
}

std::unique_ptr<ConsoleListener> ConsoleListener::open(const std::string &path, gid_t group,
                                                       Clock &clock, Waiter &waiter, std::string &error) {
    sockaddr_un addr;
    if (!make_address(path, addr)) {
        error = "console socket: the path must be 1 to " +
                std::to_string(sizeof addr.sun_path - 1) + " characters long";
        return nullptr;
    }
    if (!clear_stale(path, addr, clock, waiter, error)) return nullptr;

    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("console socket: ") + std::strerror(errno);
        return nullptr;
    }
    // Owner-only (or owner and group) from the moment the name exists: no
    // wider mode in between.
    // Made under a name of its own and renamed into place once it listens,
    // so whoever sees the name (quortela watch) can connect at once.
    std::string made = path + "." + std::to_string(getpid());
    sockaddr_un made_addr;
    if (!make_address(made, made_addr)) {
        made = path;
        made_addr = addr;
    }
    unlink(made.c_str());  // left by a crashed run of this process id
    bool grouped = group != kNoConsoleGroup;
    mode_t old = umask(grouped ? 0117 : 0177);
    int rc = bind(fd, reinterpret_cast<const sockaddr *>(&made_addr), sizeof made_addr);
    int err = errno;
    umask(old);
    if (rc != 0) {
        close(fd);
        error = "console socket " + path + ": " + std::strerror(err);
        return nullptr;
    }
    std::string failed;
    if (grouped && chown(made.c_str(), static_cast<uid_t>(-1), group) != 0)
        failed = std::string("cannot give it to the ConsoleGroup: ") + std::strerror(errno);
    else if (listen(fd, 8) != 0)
        failed = std::strerror(errno);
    else if (made != path && rename(made.c_str(), path.c_str()) != 0)
        failed = std::strerror(errno);
    struct stat st {};
    if (failed.empty() && lstat(path.c_str(), &st) != 0) failed = std::strerror(errno);
    if (!failed.empty()) {
        close(fd);
        unlink(made.c_str());
        error = "console socket " + path + ": " + failed;
        return nullptr;
    }
    // Removed at exit by its absolute name: the door may have changed its
    // directory by then.
    std::string where = path;
    char cwd[PATH_MAX];
    if (path[0] != '/' && ::getcwd(cwd, sizeof cwd)) where = std::string(cwd) + "/" + path;
    if (where.size() >= sizeof g_path) where = path;
    std::memcpy(g_path, where.c_str(), where.size() + 1);
    g_dev = st.st_dev;
    g_ino = st.st_ino;
    g_ctime = st.st_ctim;
    g_have_path = 1;
    descriptor_reserve_fill();
    std::unique_ptr<ConsoleListener> l(new ConsoleListener(fd, where));
    l->dev_ = st.st_dev;
    l->ino_ = st.st_ino;
    l->ctime_ = st.st_ctim;
    return l;
}

ConsoleListener::~ConsoleListener() { release(); }

int ConsoleListener::accept(int64_t now) {
    if (fd_ < 0 || paused()) return -1;
    for (;;) {
        int c = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c >= 0) return c;
        if (errno == EINTR) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            paused_until_ = now + kAcceptBackOffMs;
        return -1;
    }
}

bool ConsoleListener::pause_over(int64_t now) {
    if (paused_until_ < 0 || now < paused_until_) return false;
    paused_until_ = -1;
    return fd_ >= 0;
}

void ConsoleListener::release() {
    if (fd_ < 0) return;
    close(fd_);
    fd_ = -1;
    unlink_if_ours(path_.c_str(), dev_, ino_, ctime_);
    g_have_path = 0;
}
