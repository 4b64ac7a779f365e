/*
 * Finds running doors by the socket names in a directory and asks each one for its state.
 * live_doors walks the directory and hands each matching path to ask_door, which connects, sends
 * one request and waits for the reply. Doors are asked one after another, so each silent one can
 * add up to kAnswerMs to the wait.
 */
#include "sysop/live_doors.h"

#include <dirent.h>
#include <poll.h>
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

namespace {
// How long a door may take to answer: one that is ringing the speaker reads
// its socket between tones.
constexpr int kAnswerMs = 3000;
}  // namespace

// Closes the gaps in argv in place: "attach --dir=/x 3" becomes "attach 3" with argc 2. The last
// --dir= wins, and an empty one falls back to console_dir().
std::string tool_console_dir(int &argc, char **argv) {
    std::string dir;
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--dir=", 6) == 0)
            dir = argv[i] + 6;
        else
            argv[out++] = argv[i];
    }
    argc = out;
    argv[argc] = nullptr;
    return dir.empty() ? console_dir() : dir;
}

int connect_console(const std::string &path) {
    sockaddr_un addr{};
    // The path must leave room in sun_path for its closing zero, which the copy below includes.
    if (path.empty() || path.size() >= sizeof addr.sun_path) return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool ask_door(const std::string &path, LiveDoor &out) {
    int fd = connect_console(path);
    if (fd < 0) return false;
    std::string ask = wire::message({"nodes"});
    bool ok = send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ask.size());
    wire::Reader reader;
    // One deadline covers the whole exchange, so a reply arriving in pieces cannot extend the
    // wait.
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
        for (const wire::Fields &m : reader.take()) {
            // The fields are the word "state", node, state, minutes left, sysop flag and caller;
            // other messages are passed over.
            if (m[0] != "state" || m.size() != 6) continue;
            out.path = path;
            wire::number(m[1], 0, 65535, out.node);
            out.state = m[2];
            if (!wire::number(m[3], 0, 100000, out.minutes_left)) out.minutes_left = 0;
            out.sysop = m[4] == "1";
            out.user = m[5];
            answered = true;
        }
    }
    close(fd);
    return answered;
}

std::vector<LiveDoor> live_doors(const std::string &dir) {
    std::vector<LiveDoor> doors;
    DIR *d = opendir(dir.c_str());
    if (!d) return doors;
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        // The shortest name accepted has ten characters, such as "node1.sock"; "node.sock" has
        // nine and is skipped.
        if (name.rfind("node", 0) != 0 || name.size() < 10 ||
            name.compare(name.size() - 5, 5, ".sock") != 0)
            continue;
        LiveDoor door;
        if (ask_door(dir + "/" + name, door)) doors.push_back(door);
    }
    closedir(d);
    // readdir gives no useful order, and choose_door relies on this one.
    std::sort(doors.begin(), doors.end(),
              [](const LiveDoor &a, const LiveDoor &b) { return a.node < b.node; });
    return doors;
}

std::string state_words(const std::string &state) {
    std::string s = state;
    std::replace(s.begin(), s.end(), '-', ' ');
    return s;
}
