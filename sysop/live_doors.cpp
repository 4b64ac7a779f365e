/*
 * Finds the doors behind console sockets and asks each for its state. tool_console_dirs() settles
 * where to look, and live_doors() walks those directories, passing each node socket to ask_door().
 * That connects through connect_trusted(), which checks the serving user before anything is sent,
 * and door_state() turns the reply into a LiveDoor. Failures travel up as an error text plus a
 * `stale` flag, which decides whether the sysop hears of them.
 */
#include "sysop/live_doors.h"

#include <dirent.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pc/clock.h"
#include "pc/console_dir.h"
#include "pc/console_wire.h"
#include "sysop/door_text.h"

namespace {
// How long a door may take to answer: one that is ringing the speaker reads
// its socket between tones.
constexpr int kAnswerMs = 3000;
}  // namespace

// Compacts argv in place, keeping argv[0] and the order of the rest, so callers must count
// arguments afterwards. The last of a repeated option wins, and a non-empty --dir wins over
// --user, whose name is then not looked up.
bool tool_console_dirs(int &argc, char **argv, ToolDirs &out, std::string &error) {
    std::string dir, user;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--dir=", 6) == 0)
            dir = argv[i] + 6;
        else if (std::strncmp(argv[i], "--user=", 7) == 0)
            user = argv[i] + 7;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    out = ToolDirs{};
    if (!dir.empty()) {
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        out.dirs = {dir};
        out.named = true;
        return true;
    }
    uid_t uid = geteuid();
    if (!user.empty()) {
        struct passwd pw, *found = nullptr;
        char buf[4096];
        if (getpwnam_r(user.c_str(), &pw, buf, sizeof buf, &found) == 0 && found) {
            uid = found->pw_uid;
        } else if (!user.empty() && user.find_first_not_of("0123456789") == std::string::npos &&
                   user.size() < 10) {
            // Tried only after the name lookup, so an account named in digits comes first. At most
            // nine digits pass, and 999999999 still fits a 32-bit uid.
            uid = static_cast<uid_t>(std::stoul(user));
        } else {
            error = "no such user: " + user;
            return false;
        }
    }
    out.dirs = console_dirs_of(uid);
    return true;
}

std::string dirs_text(const ToolDirs &dirs) {
    std::string text;
    for (const std::string &d : dirs.dirs) text += (text.empty() ? "" : ", ") + d;
    return text;
}

// "/run/x/s" gives "/run/x", "/s" gives "/", and a bare "s" gives ".", so the result is never
// empty.
std::string parent_dir(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool console_socket_address(const std::string &path, sockaddr_un &addr, std::string &error) {
    addr = sockaddr_un{};
    // The terminating zero has to fit as well, hence >=: with the 108 bytes Linux has here, 107
    // characters are the limit. The copy below relies on this check.
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        error = "console socket " + path + ": the path is too long";
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::string connect_failure(const std::string &path, int err, bool *stale) {
    // Any failure but a denied permission counts as stale, such as a socket file left behind with
    // no listener; live_doors() skips those without a word.
    if (stale) *stale = err != EACCES;
    return err == EACCES ? permission_denied(path) : "no door listens on " + path;
}

// The kernel supplies these credentials, so the peer cannot claim another uid. The match is exact:
// even a socket served by root is refused in another user's directory.
std::string peer_refusal(int fd, const std::string &path, uid_t owner) {
    struct ucred peer {};
    socklen_t len = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || len != sizeof peer)
        return "console socket " + path + ": cannot tell who serves it; refused";
    if (peer.uid != owner)
        return "console socket " + path + " is served by " + user_words(peer.uid) + ", not by " +
               user_words(owner) + " whose directory it is in; refused";
    return "";
}

int connect_trusted(const std::string &path, uid_t owner, std::string &error, bool *stale) {
    // Cleared first, so that a bad address, a failed socket() or a refused peer is reported
    // instead of being skipped as stale.
    if (stale) *stale = false;
    sockaddr_un addr;
    if (!console_socket_address(path, addr, error)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("console socket: ") + std::strerror(errno);
        return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        // Saved before close(), which may overwrite errno.
        int err = errno;
        close(fd);
        error = connect_failure(path, err, stale);
        return -1;
    }
    error = peer_refusal(fd, path, owner);
    if (!error.empty()) {
        close(fd);
        return -1;
    }
    return fd;
}

bool door_state(const wire::Fields &m, const std::string &path, uid_t owner, LiveDoor &out) {
    // Six fields, in order: "state", node, state, minutes left, "1" for an attached sysop,
    // caller's name. The count is checked before any index past the first is used.
    if (m.empty() || m[0] != "state" || m.size() != 6) return false;
    out.path = path;
    out.owner = owner;
    wire::number(m[1], 0, 65535, out.node);
    out.state = wire::state_from_text(m[2]);
    if (!wire::number(m[3], 0, 100000, out.minutes_left)) out.minutes_left = 0;
    out.sysop = m[4] == "1";
    out.user = door_text(m[5]);
    return true;
}

bool ask_door(const std::string &path, uid_t owner, LiveDoor &out, std::string &error,
              bool *stale) {
    int fd = connect_trusted(path, owner, error, stale);
    if (fd < 0) return false;
    std::string ask = wire::message({"nodes"});
    bool ok = send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ask.size());
    wire::Reader reader;
    // One deadline for the whole exchange, not per read: if other output arrives after 1000 ms,
    // the next poll() waits at most 2000 ms more. Polling first keeps the blocking recv() from
    // hanging.
    int64_t end = monotonic_ms() + kAnswerMs;
    bool answered = false;
    while (ok && !answered) {
        int64_t left = end - monotonic_ms();
        struct pollfd p = {fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[1024];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        std::string ignored;
        reader.feed(std::string_view(buf, static_cast<size_t>(n)), ignored);
        for (const wire::Fields &m : reader.take())
            if (door_state(m, path, owner, out)) answered = true;
    }
    close(fd);
    // A door that accepts but stays silent gives false with `error` empty and `stale` false, so
    // live_doors() leaves it out without naming a problem.
    return answered;
}

std::vector<LiveDoor> live_doors(const ToolDirs &dirs, std::vector<std::string> &problems) {
    std::vector<LiveDoor> doors;
    for (const std::string &dir : dirs.dirs) {
        uid_t owner = 0;
        std::string error;
        bool missing = false;
        if (!console_dir_trusted(dir, owner, error, &missing)) {
            if (!missing || dirs.named) problems.push_back(error);
            continue;
        }
        DIR *d = opendir(dir.c_str());
        if (!d) continue;
        while (struct dirent *e = readdir(d)) {
            if (!is_node_socket(e->d_name)) continue;
            LiveDoor door;
            std::string refused;
            bool stale = true;
            if (ask_door(dir + "/" + e->d_name, owner, door, refused, &stale))
                doors.push_back(door);
            else if (!stale && !refused.empty())
                problems.push_back(refused);
        }
        closedir(d);
    }
    // choose_door() relies on this order to pick among ringing doors. Doors with the same node
    // number in different directories come in no fixed order.
    std::sort(doors.begin(), doors.end(),
              [](const LiveDoor &a, const LiveDoor &b) { return a.node < b.node; });
    return doors;
}

std::string state_words(DoorState state) {
    std::string s = wire::state_text(state);
    std::replace(s.begin(), s.end(), '-', ' ');
    return s;
}
