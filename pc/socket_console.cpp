#include "pc/socket_console.h"

#include "pc/clock.h"
#include "pc/waiter.h"
#include "pc/colour_mode.h"
#include "pc/key_reader.h"
#include "pc/pending_output.h"
#include "pc/sysop_terminal.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace {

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

std::unique_ptr<SocketConsole> SocketConsole::open(const std::string &path, std::string &error,
                                                   ColourMode mode, gid_t group, Clock *clock,
                                                   Waiter *waiter) {
    std::unique_ptr<Clock> own;
    if (!clock) {
        own = std::make_unique<RealClock>();
        clock = own.get();
    }
    RealWaiter real_waiter;
    std::unique_ptr<ConsoleListener> listener =
        ConsoleListener::open(path, group, *clock, waiter ? *waiter : real_waiter, error);
    if (!listener) return nullptr;
    std::unique_ptr<SocketConsole> c(new SocketConsole(std::move(listener), mode, clock));
    c->own_clock_ = std::move(own);
    if (!c->group_.ok() || !c->group_.watch(c->listener_->fd())) {
        error = "console socket " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return c;
}

SocketConsole::SocketConsole(std::unique_ptr<ConsoleListener> listener, ColourMode mode, Clock *clock)
    : clock_(clock), listener_(std::move(listener)), path_(listener_->path()), raw_mode_(mode),
      term_(std::make_unique<SysopTerminal>(mode, true)) {}

SocketConsole::~SocketConsole() { restore(); }

int64_t SocketConsole::now() const { return clock_->now_ms(); }

void SocketConsole::restore() {
    relay_.end();
    detach();
    questions_.close_all();
    watchers_.close_all();
    release_name();
}

// Stops listening and removes the socket's name if it still is this door's.
void SocketConsole::release_name() {
    if (listener_->fd() >= 0) group_.forget(listener_->fd());
    listener_->release();
}

short SocketConsole::poll_events() const { return POLLIN; }

void SocketConsole::on_ready(short) {
    events();
    if (term_->behind()) flush();
    timers(now());
}

// What is due by the clock alone: clients that said nothing become raw, a
// client blocked too long is let go, a lone Escape is settled.
void SocketConsole::timers(int64_t now) {
    for (ConsoleQuestions::Answer &a : questions_.due(now)) settle(std::move(a));
    if (listener_->pause_over(now)) group_.watch(listener_->fd());
    if (blocked_since_ >= 0 && now - blocked_since_ >= wire::kBlockedMs) detach();
    term_->keys().expire(now);
}

int SocketConsole::timeout_ms() const {
    const int64_t at = now();
    int best = term_->keys().timeout_ms(at);
    auto bound = [&](int64_t when) {
        if (when < 0) return;
        int ms = static_cast<int>(std::clamp<int64_t>(when - at, 0, INT_MAX));
        if (best < 0 || ms < best) best = ms;
    };
    bound(questions_.next_deadline());
    if (blocked_since_ >= 0) bound(blocked_since_ + wire::kBlockedMs);
    if (listener_->paused()) bound(listener_->paused_until());
    return best;
}

void SocketConsole::events() {
    PollGroup::Ready ready[16];
    int n = group_.ready(ready, 16);
    for (int i = 0; i < n; ++i) {
        const int fd = ready[i].fd;
        const uint32_t e = ready[i].events;
        if (fd == listener_->fd()) {
            accept_clients();
        } else if (fd == client_) {
            if (e & EPOLLOUT) flush();
            if (client_ == fd && (e & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP))) read_client();
        } else if (fd == relay_.master()) {
            read_relay();
        } else if (watchers_.has(fd)) {
            watchers_.read(fd);
        } else if (questions_.asks(fd)) {
            settle(questions_.read(fd));
        }
    }
}

void SocketConsole::accept_clients() {
    for (;;) {
        int c = listener_->accept(now());
        if (c < 0) {
            // Out of descriptors the connection stays queued, the socket
            // readable: it waits unwatched for a while.
            if (listener_->paused()) group_.forget(listener_->fd());
            return;
        }
        // Nothing is drawn before the client has had its chance to say what
        // it is: `quortela attach` would get a frame in the wrong colours.
        // A raw client's first key, or kAnnounceMs of silence, attaches it.
        std::vector<ConsoleQuestions::Answer> settled;
        questions_.add(c, now(), settled);
        for (ConsoleQuestions::Answer &a : settled) settle(std::move(a));
    }
}

// A question answered: a tool that said what it is, or a raw client.
void SocketConsole::settle(ConsoleQuestions::Answer a) {
    switch (a.kind) {
    case ConsoleQuestions::Answer::Waiting:
    case ConsoleQuestions::Answer::Gone:
        return;
    case ConsoleQuestions::Answer::Raw:
        attach(a.fd, false, std::move(a.keys));
        return;
    case ConsoleQuestions::Answer::Said:
        if (!announced(a.fd, a.hello)) {
            attach(a.fd, false, "");  // a malformed message: ignored, a raw client
            return;
        }
        if (a.fd == client_ && !a.rest.empty()) client_bytes(a.rest);
        return;
    }
}

void SocketConsole::answer_and_close(int fd, const std::string &bytes) {
    ssize_t ignored = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
    group_.drop(fd);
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
        term_->set_mode(mode);
        term_->view().set_size(w, h);
        relay_.resize(w, h);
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
        watchers_.add(fd, status_ && status_().state == DoorState::PageRinging);
        return true;
    }
    if (verb == "door" && m.size() == 1) {
        // Only a door of this user may end this one; from anyone else (a
        // ConsoleGroup member) the message is refused.
        if (!own_user(peer_uid(fd))) {
            group_.drop(fd);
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
    group_.watch(fd, false);
    want_out_ = false;
    term_->output().clear();
    blocked_since_ = -1;
    reader_ = wire::Reader{};
    term_->view().set_size(80, 25);  // the next show() draws everything
    if (!announced) term_->set_mode(raw_mode_);
    if (!early_keys.empty()) {
        if (relay_.running())
            relay_.keys(early_keys);
        else
            term_->keys().feed(early_keys, now());
    }
}

void SocketConsole::client_message(const wire::Fields &m) {
    if (m[0] != "size" || m.size() != 3) return;  // anything else: ignored
    int w = 0, h = 0;
    if (!wire::number(m[1], 1, 10000, w) || !wire::number(m[2], 1, 10000, h)) return;
    term_->resize(w, h);
    relay_.resize(w, h);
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
void SocketConsole::take_keys(std::string_view keys) {
    if (keys.empty()) return;
    if (relay_.running())
        relay_.keys(keys);
    else
        term_->type(keys, now());
}

void SocketConsole::read_client() {
    if (client_ < 0) return;
    const bool relay = relay_.running();
    if (!client_announced_ && !relay) {
        if (!read_keys(client_, true, term_->keys(), now())) detach();
        return;
    }
    for (int rounds = 0; rounds < 16; ++rounds) {
        if (relay ? relay_.full() : term_->keys().queued() + 512 > KeyDecoder::kMaxQueued) break;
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
            take_keys(got);
        if (static_cast<size_t>(n) < sizeof buf) break;
    }
    if (relay) relay_.write_keys();
}

void SocketConsole::detach() {
    if (client_ < 0) return;
    group_.drop(client_);
    client_ = -1;
    want_out_ = false;
    blocked_since_ = -1;
    term_->output().clear();
    term_->keys().expire(INT64_MAX);  // a lone Escape typed last still counts
    term_->invalidate();
}

void SocketConsole::want_output(bool on) {
    if (client_ < 0 || on == want_out_) return;
    group_.watch(client_, on);
    want_out_ = on;
}

void SocketConsole::flush() {
    if (client_ < 0) return;
    std::string &out = term_->output();
    size_t before = out.size();
    if (!write_pending(client_, true, out)) {
        detach();
        return;
    }
    const int64_t at = now();
    if (out.empty()) {
        blocked_since_ = -1;
    } else if (out.size() < before || blocked_since_ < 0) {
        blocked_since_ = at;
    } else if (at - blocked_since_ >= wire::kBlockedMs) {
        detach();  // a client that takes nothing never holds the node's console
        return;
    }
    want_output(!out.empty());
}

void SocketConsole::queue(std::string_view bytes) {
    term_->send(bytes);
    flush();
}

bool SocketConsole::key_waiting() {
    if (key_ready()) return true;
    events();
    return key_ready();
}

bool SocketConsole::key_ready() {
    if (term_->keys().has_key()) return true;
    timers(now());
    return term_->keys().has_key();
}

uint16_t SocketConsole::read_key() { return key_ready() || key_waiting() ? term_->keys().take_key() : 0; }

void SocketConsole::show(const Screen &screen, const Screen *status_row) {
    if (client_ < 0 || relay_.running()) return;
    flush();
    // Behind: the next frame takes these changes too.
    if (client_ < 0 || !term_->frame(screen, status_row, page_line())) return;
    if (term_->behind()) flush();
}

void SocketConsole::bell() {
    if (client_ < 0) return;
    term_->bell();
    flush();
}

void SocketConsole::tone_started() {
    if (attached()) bell();
}

void SocketConsole::page_started(const std::string &user, const std::string &reason) {
    watchers_.page(status_ ? std::to_string(status_().node) : "0", user, reason);
}

// While a page rings, the notice of a terminal too small keeps the page in
// sight, as `quortela watch` printed it before the attach.
std::string SocketConsole::page_line() const {
    if (term_->usable() || watchers_.page_text().empty() || !status_ ||
        status_().state != DoorState::PageRinging)
        return "";
    return watchers_.page_text();
}

// --- the sysop's shell over the socket --------------------------------------

std::string SocketConsole::shell_refusal() const {
    if (!attached() || group_shell_ || own_user(client_uid_)) return "";
    return kShellRefused;
}

void SocketConsole::suspend() {
    if (client_ < 0 || relay_.running()) return;
    flush();
    if (!relay_.start(term_->columns(), term_->rows())) return;
    term_->keys().reset();
    // The shell starts on a clean screen in the terminal's own mode.
    queue("\x1b[0m\x1b[?25h\x1b[?7h\x1b[H\x1b[2J");
}

void SocketConsole::read_relay() {
    // While the client is behind, the shell's output waits in the pty.
    if (term_->output().size() >= SysopTerminal::kMaxPending) return;
    std::string got;
    relay_.read(got);
    if (client_ >= 0 && !got.empty()) queue(got);
}

void SocketConsole::resume() {
    if (!relay_.running()) return;
    // What the shell wrote last still reaches the sysop before the redraw.
    std::string last;
    relay_.finish(last);
    if (client_ >= 0) term_->send(last);
    term_->keys().reset();
    if (client_ >= 0) flush();
    term_->invalidate();
}
