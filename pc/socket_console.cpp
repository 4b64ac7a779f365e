#include "pc/socket_console.h"

#include "term/cp437.h"
#include "term/console_size.h"
#include "pc/descriptor_reserve.h"
#include "pc/colour_mode.h"
#include "pc/key_reader.h"
#include "pc/pending_output.h"
#include "pc/clock.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace {

// The socket's name and file for a signal handler.
char g_path[sizeof(sockaddr_un::sun_path)];
volatile sig_atomic_t g_have_path = 0;
dev_t g_dev = 0;
ino_t g_ino = 0;
struct timespec g_ctime {};

constexpr size_t kMaxPending = 1 << 20;  // bells behind a frame; a dead client gets no more
constexpr size_t kRelayChunk = 4096;
constexpr size_t kMaxToShell = 1 << 16;  // keys for a shell that reads nothing
constexpr int kHandOverMs = 5000;        // an older door's answer to "door"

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
bool older_door_leaves(int fd) {
    std::string hello = wire::message({"door"});
    if (send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size()))
        return false;
    wire::Reader reader;
    int64_t end = monotonic_ms() + kHandOverMs;
    for (;;) {
        int64_t left = end - monotonic_ms();
        if (left <= 0) return false;
        struct pollfd p = {fd, POLLIN, 0};
        int rc = poll(&p, 1, static_cast<int>(left));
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
bool clear_stale(const std::string &path, const sockaddr_un &addr, std::string &error,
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
        bool left = may_take_over && older_door_leaves(probe);
        close(probe);
        if (left) return clear_stale(path, addr, error, false);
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

// The user a connected client runs as; kNoUser when it cannot be told.
uid_t peer_uid(int fd) {
    struct ucred peer {};
    socklen_t len = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || len != sizeof peer) return kNoUser;
    return peer.uid;
}

// The door's own user, or root: trusted as the door itself.
bool own_user(uid_t uid) { return uid == geteuid() || uid == 0; }

}  // namespace

void socket_console_emergency_cleanup() {
    if (!g_have_path) return;
    g_have_path = 0;
    unlink_if_ours(g_path, g_dev, g_ino, g_ctime);
}

std::unique_ptr<SocketConsole> SocketConsole::open(const std::string &path, std::string &error,
                                                   ColourMode mode, gid_t group) {
    sockaddr_un addr;
    if (!make_address(path, addr)) {
        error = "console socket: the path must be 1 to " +
                std::to_string(sizeof addr.sun_path - 1) + " characters long";
        return nullptr;
    }
    if (!clear_stale(path, addr, error)) return nullptr;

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
    int ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    std::string failed;
    if (grouped && chown(made.c_str(), static_cast<uid_t>(-1), group) != 0)
        failed = std::string("cannot give it to the ConsoleGroup: ") + std::strerror(errno);
    else if (listen(fd, 8) != 0 || ep < 0 || epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev) != 0)
        failed = std::strerror(errno);
    else if (made != path && rename(made.c_str(), path.c_str()) != 0)
        failed = std::strerror(errno);
    struct stat st {};
    if (failed.empty() && lstat(path.c_str(), &st) != 0) failed = std::strerror(errno);
    if (!failed.empty()) {
        close(fd);
        if (ep >= 0) close(ep);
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
    std::unique_ptr<SocketConsole> c(new SocketConsole(fd, ep, where, mode));
    c->dev_ = st.st_dev;
    c->ino_ = st.st_ino;
    c->ctime_ = st.st_ctim;
    return c;
}

SocketConsole::SocketConsole(int listen_fd, int ep, std::string path, ColourMode mode)
    : listen_(listen_fd), ep_(ep), path_(std::move(path)), raw_mode_(mode), view_(mode, true) {}

SocketConsole::~SocketConsole() {
    restore();
    if (ep_ >= 0) close(ep_);
}

void SocketConsole::restore() {
    end_relay();
    detach();
    for (Pending &p : pending_) {
        forget_fd(p.fd);
        close(p.fd);
    }
    pending_.clear();
    for (int w : watchers_) {
        forget_fd(w);
        close(w);
    }
    watchers_.clear();
    release_name();
}

// Stops listening and removes the socket's name if it still is this door's.
void SocketConsole::release_name() {
    if (listen_ < 0) return;
    forget_fd(listen_);
    close(listen_);
    listen_ = -1;
    unlink_if_ours(path_.c_str(), dev_, ino_, ctime_);
    g_have_path = 0;
}

short SocketConsole::poll_events() const { return POLLIN; }

bool SocketConsole::watch_fd(int fd, bool out) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    if (out) ev.events |= EPOLLOUT;
    ev.data.fd = fd;
    if (epoll_ctl(ep_, EPOLL_CTL_MOD, fd, &ev) == 0) return true;
    return epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev) == 0;
}

void SocketConsole::forget_fd(int fd) { epoll_ctl(ep_, EPOLL_CTL_DEL, fd, nullptr); }

void SocketConsole::on_ready(short) {
    events();
    if (!out_.empty()) flush();
    timers(monotonic_ms());
}

// What is due by the clock alone: clients that said nothing become raw, a
// client blocked too long is let go, a lone Escape is settled.
void SocketConsole::timers(int64_t now) {
    settle_pending(now);
    accept_again(now);
    if (blocked_since_ >= 0 && now - blocked_since_ >= wire::kBlockedMs) detach();
    keys_.expire(now);
}

int SocketConsole::timeout_ms() const {
    int64_t now = monotonic_ms();
    int best = keys_.timeout_ms(now);
    auto bound = [&](int64_t at) {
        int ms = static_cast<int>(std::clamp<int64_t>(at - now, 0, INT_MAX));
        if (best < 0 || ms < best) best = ms;
    };
    for (const Pending &p : pending_) bound(p.deadline);
    if (blocked_since_ >= 0) bound(blocked_since_ + wire::kBlockedMs);
    if (accept_paused_until_ >= 0) bound(accept_paused_until_);
    return best;
}

void SocketConsole::events() {
    epoll_event evs[16];
    int n = epoll_wait(ep_, evs, 16, 0);
    for (int i = 0; i < n; ++i) {
        int fd = evs[i].data.fd;
        uint32_t e = evs[i].events;
        if (fd == listen_) {
            accept_clients();
        } else if (fd == client_) {
            if (e & EPOLLOUT) flush();
            if (client_ == fd && (e & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP))) read_client();
        } else if (fd == pty_master_) {
            read_relay();
        } else if (auto w = std::find(watchers_.begin(), watchers_.end(), fd); w != watchers_.end()) {
            // A watcher only listens: anything it sends is thrown away, its
            // end closes it.
            char buf[256];
            ssize_t got = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                watchers_.erase(w);
                forget_fd(fd);
                close(fd);
            }
        } else {
            for (size_t k = 0; k < pending_.size(); ++k) {
                if (pending_[k].fd != fd) continue;
                read_pending(pending_[k]);
                break;
            }
        }
    }
}

void SocketConsole::accept_clients() {
    for (;;) {
        int c = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection stays queued, the socket readable: asked
                // again at once this would spin. It waits a while unwatched.
                forget_fd(listen_);
                accept_paused_until_ = monotonic_ms() + kAcceptBackOffMs;
            }
            return;
        }
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.fd = c;
        if (epoll_ctl(ep_, EPOLL_CTL_ADD, c, &ev) != 0) {
            close(c);
            continue;
        }
        // Nothing is drawn before the client has had its chance to say what
        // it is: `quortela attach` would get a frame in the wrong colours.
        // A raw client's first key, or kAnnounceMs of silence, attaches it.
        make_room_for_a_question();
        pending_.push_back(Pending{c, monotonic_ms() + wire::kAnnounceMs, {}});
    }
}

// The oldest question goes; what it has sent already still counts (an
// attach that spoke in time is taken).
void SocketConsole::make_room_for_a_question() {
    while (pending_.size() >= kMaxQuestions) {
        const int oldest = pending_.front().fd;
        read_pending(pending_.front());
        if (pending_.empty() || pending_.front().fd != oldest) continue;
        pending_.erase(pending_.begin());
        forget_fd(oldest);
        close(oldest);
    }
}

void SocketConsole::accept_again(int64_t now) {
    if (accept_paused_until_ < 0 || now < accept_paused_until_ || listen_ < 0) return;
    accept_paused_until_ = -1;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listen_;
    epoll_ctl(ep_, EPOLL_CTL_ADD, listen_, &ev);
}

// A client's first bytes: a message says what it is; anything else (or
// nothing for a while) makes it a raw client, and those bytes its first keys.
void SocketConsole::read_pending(Pending &p) {
    char buf[wire::kMaxMessage];
    ssize_t n = recv(p.fd, buf, sizeof buf - p.bytes.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    int fd = p.fd;
    auto drop = [&] {
        pending_.erase(std::find_if(pending_.begin(), pending_.end(),
                                    [fd](const Pending &q) { return q.fd == fd; }));
    };
    if (n <= 0) {
        drop();
        forget_fd(fd);
        close(fd);
        return;
    }
    p.bytes.append(buf, static_cast<size_t>(n));
    if (static_cast<unsigned char>(p.bytes[0]) != wire::kStart) {
        std::string keys = std::move(p.bytes);
        drop();
        attach(fd, false, std::move(keys));
        return;
    }
    size_t end = p.bytes.find('\n');
    if (end == std::string::npos) {
        if (p.bytes.size() < wire::kMaxMessage - 1) return;  // more to come
        drop();
        attach(fd, false, "");  // an overlong message: ignored, a raw client
        return;
    }
    wire::Reader reader;
    std::string ignored;
    reader.feed(std::string_view(p.bytes).substr(0, end + 1), ignored);
    std::vector<wire::Fields> hello = reader.take();
    std::string rest = p.bytes.substr(end + 1);
    drop();
    if (hello.empty() || !announced(fd, hello[0])) {
        attach(fd, false, "");  // a malformed message: ignored, a raw client
        return;
    }
    if (fd == client_ && !rest.empty()) client_bytes(rest);
}

void SocketConsole::settle_pending(int64_t now) {
    std::vector<int> due;
    for (const Pending &p : pending_)
        if (p.deadline <= now) due.push_back(p.fd);
    for (int fd : due) {
        auto find = [&] {
            return std::find_if(pending_.begin(), pending_.end(),
                                [fd](const Pending &p) { return p.fd == fd; });
        };
        // What the client sent in time decides, even when the door reads it
        // late (a page rings the speaker between its reads).
        auto p = find();
        if (p == pending_.end()) continue;
        read_pending(*p);
        p = find();
        if (p == pending_.end()) continue;
        // Nothing said, or half a message and no more for a while (ignored):
        // a raw client.
        pending_.erase(p);
        attach(fd, false, "");
    }
}

void SocketConsole::answer_and_close(int fd, const std::string &bytes) {
    ssize_t ignored = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
    forget_fd(fd);
    close(fd);
}

bool SocketConsole::announced(int fd, const wire::Fields &m) {
    const std::string &verb = m[0];
    if (verb == "attach" && m.size() == 4) {
        int w = 0, h = 0;
        wire::Colours colours;
        if (!wire::number(m[1], 1, 10000, w) || !wire::number(m[2], 1, 10000, h) ||
            !wire::colours_from_text(m[3], colours))
            return false;
        ColourMode mode = colour_mode_for(colours);
        if (client_ >= 0) {
            // The newer sysop takes the console; the one before is told.
            std::string text = "Node's console " + std::string(kTakenOver) + ".";
            if (status_) text = "Node " + std::to_string(status_().node) + "'s console " +
                                kTakenOver + ".";
            std::string bytes = client_announced_ ? wire::message({"detached", text})
                                                  : "\r\n" + text + "\r\n";
            ssize_t ignored = send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            (void)ignored;
            detach();
        }
        attach(fd, true, "");
        view_.set_mode(mode);
        view_.set_size(w, h);
        if (pty_master_ >= 0) {
            struct winsize ws = {static_cast<unsigned short>(h), static_cast<unsigned short>(w), 0, 0};
            ioctl(pty_master_, TIOCSWINSZ, &ws);
        }
        return true;
    }
    if (verb == "nodes" && m.size() == 1) {
        NodeStatus s = status_ ? status_() : NodeStatus{};
        answer_and_close(fd, wire::message({"state", std::to_string(s.node), wire::state_text(s.state),
                                            std::to_string(s.minutes_left), attached() ? "1" : "0",
                                            s.user}));
        return true;
    }
    if (verb == "watch" && m.size() == 1) {
        // A watch that comes while the page rings still hears of it: it may
        // have seen the socket a moment before the page began.
        if (!page_.empty() && status_ && status_().state == DoorState::PageRinging && !tell_watcher(fd)) {
            forget_fd(fd);
            close(fd);
            return true;
        }
        if (watchers_.size() >= kMaxWatchers) {
            forget_fd(fd);
            close(fd);
            return true;
        }
        watchers_.push_back(fd);
        return true;
    }
    if (verb == "door" && m.size() == 1) {
        // Only a door of this user may end this one; from anyone else (a
        // ConsoleGroup member) the message is refused.
        if (!own_user(peer_uid(fd))) {
            forget_fd(fd);
            close(fd);
            return true;
        }
        // A newer door of this node: this one is an orphan. The name is
        // given up before the answer, so the newer door binds it at once.
        release_name();
        answer_and_close(fd, wire::message({"bye"}));
        replaced_ = true;
        return true;
    }
    return false;
}

void SocketConsole::attach(int fd, bool announced, std::string early_keys) {
    if (client_ >= 0) {
        answer_and_close(fd, kRefusal);
        return;
    }
    client_ = fd;
    client_announced_ = announced;
    client_uid_ = peer_uid(fd);
    watch_fd(fd, false);
    want_out_ = false;
    out_.clear();
    blocked_since_ = -1;
    reader_ = wire::Reader{};
    view_.set_size(80, 25);  // the next show() draws everything
    if (!announced) view_.set_mode(raw_mode_);
    if (!early_keys.empty()) {
        if (pty_master_ >= 0)
            to_shell_ += early_keys;
        else
            keys_.feed(early_keys, monotonic_ms());
    }
}

void SocketConsole::client_message(const wire::Fields &m) {
    if (m[0] != "size" || m.size() != 3) return;  // anything else: ignored
    int w = 0, h = 0;
    if (!wire::number(m[1], 1, 10000, w) || !wire::number(m[2], 1, 10000, h)) return;
    const bool was_usable = view_.usable();
    view_.set_size(w, h);  // drawn whole: the terminal may have reflowed what it showed
    // The sysop cannot see what a key would do now: none is taken, and
    // none half-read turns into a lone Escape.
    if (was_usable && !view_.usable()) keys_.reset();
    if (pty_master_ >= 0) {
        struct winsize ws = {static_cast<unsigned short>(h), static_cast<unsigned short>(w), 0, 0};
        ioctl(pty_master_, TIOCSWINSZ, &ws);
    }
}

// An announced client's bytes, messages and keys in the order they came: a
// key typed before a resize is taken by the size it was typed at.
void SocketConsole::client_bytes(std::string_view bytes) {
    while (!bytes.empty()) {
        // Up to where the next message starts: the end of one begun before,
        // then keys.
        std::string_view part = bytes.substr(0, bytes.find(static_cast<char>(wire::kStart), 1));
        bytes.remove_prefix(part.size());
        std::string keys;
        reader_.feed(part, keys);
        for (const wire::Fields &m : reader_.take()) client_message(m);
        take_keys(keys);
    }
}

// While the terminal is too small for the chat no key reaches the door: the
// sysop sees only the notice. The sysop's shell takes every key.
void SocketConsole::take_keys(const std::string &keys) {
    if (keys.empty()) return;
    if (pty_master_ >= 0)
        to_shell_ += keys;
    else if (view_.usable())
        keys_.feed(keys, monotonic_ms());
}

void SocketConsole::read_client() {
    if (client_ < 0) return;
    bool relay = pty_master_ >= 0;
    if (!client_announced_ && !relay) {
        if (!read_keys(client_, true, keys_, monotonic_ms())) detach();
        return;
    }
    for (int rounds = 0; rounds < 16; ++rounds) {
        if (relay ? to_shell_.size() >= kMaxToShell
                  : keys_.queued() + 512 > KeyDecoder::kMaxQueued)
            break;
        char buf[512];
        ssize_t n = recv(client_, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            detach();
            return;
        }
        std::string_view got(buf, static_cast<size_t>(n));
        if (client_announced_)
            client_bytes(got);
        else
            take_keys(std::string(got));
        if (static_cast<size_t>(n) < sizeof buf) break;
    }
    if (relay && !to_shell_.empty()) {
        ssize_t w = write(pty_master_, to_shell_.data(), to_shell_.size());
        if (w > 0) to_shell_.erase(0, static_cast<size_t>(w));
    }
}

void SocketConsole::detach() {
    if (client_ < 0) return;
    forget_fd(client_);
    close(client_);
    client_ = -1;
    want_out_ = false;
    blocked_since_ = -1;
    out_.clear();
    keys_.expire(INT64_MAX);  // a lone Escape typed last still counts
    view_.invalidate();
}

void SocketConsole::want_output(bool on) {
    if (client_ < 0 || on == want_out_) return;
    watch_fd(client_, on);
    want_out_ = on;
}

void SocketConsole::flush() {
    if (client_ < 0) return;
    size_t before = out_.size();
    if (!write_pending(client_, true, out_)) {
        detach();
        return;
    }
    int64_t now = monotonic_ms();
    if (out_.empty()) {
        blocked_since_ = -1;
    } else if (out_.size() < before || blocked_since_ < 0) {
        blocked_since_ = now;
    } else if (now - blocked_since_ >= wire::kBlockedMs) {
        detach();  // a client that takes nothing never holds the node's console
        return;
    }
    want_output(!out_.empty());
}

void SocketConsole::queue(const std::string &bytes) {
    out_ += bytes;
    flush();
}

bool SocketConsole::key_waiting() {
    if (key_ready()) return true;
    events();
    return key_ready();
}

bool SocketConsole::key_ready() {
    if (keys_.has_key()) return true;
    timers(monotonic_ms());
    return keys_.has_key();
}

uint16_t SocketConsole::read_key() { return key_ready() || key_waiting() ? keys_.take_key() : 0; }

void SocketConsole::show(const Screen &screen, const Screen *status_row) {
    if (client_ < 0 || pty_master_ >= 0) return;
    flush();
    if (client_ < 0 || !out_.empty()) return;  // behind: the next frame takes these changes too
    // Drawn straight into the empty output buffer.
    view_.frame(screen, status_row, page_line(), out_);
    if (!out_.empty()) flush();
}

void SocketConsole::bell() {
    if (client_ >= 0 && out_.size() < kMaxPending) queue("\a");
}

void SocketConsole::tone_started() {
    if (attached()) bell();
}

void SocketConsole::page_started(const std::string &user, const std::string &reason) {
    std::string node = status_ ? std::to_string(status_().node) : "0";
    page_ = wire::message({"page", node, user, reason});
    // The caller's bytes as the screen shows them: no control byte reaches
    // the sysop's terminal.
    page_text_ = "Node " + node + ": ";
    for (unsigned char c : user) cp437_glyph_utf8(c, page_text_);
    page_text_ += " pages: ";
    for (unsigned char c : reason) cp437_glyph_utf8(c, page_text_);
    for (size_t i = 0; i < watchers_.size();) {
        int w = watchers_[i];
        if (tell_watcher(w)) {
            ++i;
            continue;
        }
        watchers_.erase(watchers_.begin() + static_cast<long>(i));  // not listening: closed
        forget_fd(w);
        close(w);
    }
}

// While a page rings, the notice of a terminal too small keeps the page in
// sight, as `quortela watch` printed it before the attach.
std::string SocketConsole::page_line() const {
    if (view_.usable() || page_text_.empty() || !status_ || status_().state != DoorState::PageRinging)
        return "";
    return page_text_;
}

bool SocketConsole::tell_watcher(int fd) {
    return send(fd, page_.data(), page_.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
           static_cast<ssize_t>(page_.size());
}

// --- the sysop's shell over the socket --------------------------------------

std::string SocketConsole::shell_refusal() const {
    if (!attached() || group_shell_ || own_user(client_uid_)) return "";
    return kShellRefused;
}

void SocketConsole::suspend() {
    if (client_ < 0 || pty_master_ >= 0) return;
    flush();
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0) return;
    if (grantpt(m) != 0 || unlockpt(m) != 0) {
        close(m);
        return;
    }
    const char *name = ptsname(m);
    int s = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (s < 0) {
        close(m);
        return;
    }
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    struct winsize ws = {static_cast<unsigned short>(view_.rows()),
                         static_cast<unsigned short>(view_.columns()), 0, 0};
    ioctl(m, TIOCSWINSZ, &ws);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = m;
    if (epoll_ctl(ep_, EPOLL_CTL_ADD, m, &ev) != 0) {
        close(s);
        close(m);
        return;
    }
    pty_master_ = m;
    pty_slave_ = s;
    to_shell_.clear();
    keys_.reset();
    // The shell starts on a clean screen in the terminal's own mode.
    queue("\x1b[0m\x1b[?25h\x1b[?7h\x1b[H\x1b[2J");
}

void SocketConsole::read_relay() {
    if (pty_master_ < 0) return;
    // While the client is behind, the shell's output waits in the pty.
    if (out_.size() >= kMaxPending) return;
    char buf[kRelayChunk];
    ssize_t n = read(pty_master_, buf, sizeof buf);
    if (n > 0) {
        if (client_ >= 0) queue(std::string(buf, static_cast<size_t>(n)));
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // EIO: every process of the shell has closed the terminal. Nothing more
    // comes; the door's wait for the shell notices its end.
    forget_fd(pty_master_);
}

void SocketConsole::end_relay() {
    if (pty_master_ < 0) return;
    forget_fd(pty_master_);
    close(pty_master_);
    if (pty_slave_ >= 0) close(pty_slave_);
    pty_master_ = pty_slave_ = -1;
    to_shell_.clear();
}

void SocketConsole::resume() {
    if (pty_master_ < 0) return;
    // What the shell wrote last still reaches the sysop before the redraw.
    for (int i = 0; i < 16; ++i) {
        char buf[kRelayChunk];
        ssize_t n = read(pty_master_, buf, sizeof buf);
        if (n <= 0) break;
        if (client_ >= 0) out_.append(buf, static_cast<size_t>(n));
    }
    end_relay();
    keys_.reset();
    if (client_ >= 0) flush();
    view_.invalidate();
}
