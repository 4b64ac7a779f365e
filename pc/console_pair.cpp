/*
 * Makes two consoles act as one: drawing and sounds go to both, keys come from either, and one
 * poll group over their descriptors is what the caller waits on. Readiness of the group enters
 * through on_ready(), which hands it to the console it belongs to. Calls that may change what a
 * console waits for end in sync(), which brings the group up to date. The console that read_key()
 * last got a key from is the one the shell calls go to.
 */
#include "pc/console_pair.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

std::unique_ptr<ConsolePair> ConsolePair::make(std::unique_ptr<Console> first,
                                               std::unique_ptr<Console> second, std::string &error) {
    std::unique_ptr<ConsolePair> pair(new ConsolePair(std::move(first), std::move(second)));
    if (!pair->group_.ok()) {
        error = std::string("cannot wait on two consoles: ") + std::strerror(errno);
        return nullptr;
    }
    pair->sync();
    return pair;
}

ConsolePair::ConsolePair(std::unique_ptr<Console> first, std::unique_ptr<Console> second)
    : consoles_{std::move(first), std::move(second)} {}

// Left to itself, destruction would run in reverse order of declaration and take group_ before
// consoles_.
ConsolePair::~ConsolePair() {
    // The consoles go first (their terminals put back), then the group.
    consoles_[0].reset();
    consoles_[1].reset();
}

void ConsolePair::sync() {
    for (int i = 0; i < 2; ++i) {
        Watched &w = watched_[i];
        int fd = consoles_[i]->poll_fd();
        short events = fd >= 0 ? consoles_[i]->poll_events() : 0;
        if (fd == w.fd && events == w.events) continue;
        if (w.fd >= 0 && w.fd != fd) group_.forget(w.fd);
        // A failed watch is recorded as -1, so the next sync() sees a difference and tries again.
        if (fd >= 0 && !group_.watch_for(fd, events)) fd = -1;
        w = Watched{fd, fd >= 0 ? events : short(0)};
    }
}

// Reading is right even while a console waits to write: that wish is held inside the group.
short ConsolePair::poll_events() const { return POLLIN; }

// watched_ must stay as it was during the wait until both consoles are served, so sync() comes
// last.
void ConsolePair::on_ready(short) {
    PollGroup::Ready ready[2];
    int n = group_.ready(ready, 2);
    for (int i = 0; i < n; ++i)
        for (int which = 0; which < 2; ++which)
            if (watched_[which].fd == ready[i].fd) consoles_[which]->on_ready(ready[i].poll_events());
    sync();
}

// Negative means no limit: -1 and 250 give 250, 40 and 250 give 40, two negatives stay negative.
int ConsolePair::timeout_ms() const {
    int a = consoles_[0]->timeout_ms(), b = consoles_[1]->timeout_ms();
    if (a < 0) return b;
    if (b < 0) return a;
    return a < b ? a : b;
}

bool ConsolePair::key_ready() {
    bool ready = consoles_[0]->key_ready() || consoles_[1]->key_ready();
    sync();
    return ready;
}

bool ConsolePair::key_waiting() {
    bool waiting = consoles_[0]->key_waiting() || consoles_[1]->key_waiting();
    sync();
    return waiting;
}

uint16_t ConsolePair::read_key() {
    // The other console first: a sysop typing fast on one cannot shut out
    // the other.
    uint16_t key = 0;
    // With last_key_from_ 0, turn 1 tries console 1 and turn 2 console 0; a 0 key leaves the turn
    // unchanged.
    for (int turn = 1; turn <= 2 && key == 0; ++turn) {
        int i = (last_key_from_ + turn) % 2;
        if (consoles_[i]->key_ready() || consoles_[i]->key_waiting()) {
            key = consoles_[i]->read_key();
            if (key) last_key_from_ = i;
        }
    }
    sync();
    return key;
}

void ConsolePair::show(const Screen &screen, const Screen *status_row) {
    for (auto &c : consoles_) c->show(screen, status_row);
    sync();
}

void ConsolePair::bell() {
    for (auto &c : consoles_) c->bell();
    sync();
}

void ConsolePair::suspend() {
    if (shell_on_ >= 0) return;
    // Held until resume(), since keys read meanwhile can move last_key_from_ to the other console.
    shell_on_ = last_key_from_;
    consoles_[shell_on_]->suspend();
    sync();
}

void ConsolePair::resume() {
    if (shell_on_ < 0) return;
    consoles_[shell_on_]->resume();
    shell_on_ = -1;
    sync();
}

void ConsolePair::restore() {
    for (auto &c : consoles_) c->restore();
    sync();
}

int ConsolePair::tty_fd() const {
    if (shell_on_ >= 0) return consoles_[shell_on_]->tty_fd();
    // Outside a shell: a terminal of the machine's, for its speaker.
    int fd = consoles_[0]->tty_fd();
    return fd >= 0 ? fd : consoles_[1]->tty_fd();
}

bool ConsolePair::shell_possible() const { return consoles_[last_key_from_]->shell_possible(); }
// Asked of the console whose key asked for the shell, as above.
std::string ConsolePair::shell_refusal() const { return consoles_[last_key_from_]->shell_refusal(); }

bool ConsolePair::replaced() const { return consoles_[0]->replaced() || consoles_[1]->replaced(); }

void ConsolePair::set_status_source(std::function<NodeStatus()> source) {
    consoles_[0]->set_status_source(source);
    // Moved only here, after the first console has been given the source.
    consoles_[1]->set_status_source(std::move(source));
}

void ConsolePair::page_started(const std::string &user, const std::string &reason) {
    for (auto &c : consoles_) c->page_started(user, reason);
    sync();
}

void ConsolePair::tone_started() {
    for (auto &c : consoles_) c->tone_started();
    sync();
}
