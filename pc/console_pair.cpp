#include "pc/console_pair.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace {
uint32_t to_epoll(short events) {
    return (events & POLLIN ? EPOLLIN : 0u) | (events & POLLOUT ? EPOLLOUT : 0u) |
           (events & POLLPRI ? EPOLLPRI : 0u);
}

short from_epoll(uint32_t events) {
    return static_cast<short>((events & EPOLLIN ? POLLIN : 0) | (events & EPOLLOUT ? POLLOUT : 0) |
                              (events & EPOLLPRI ? POLLPRI : 0) | (events & EPOLLHUP ? POLLHUP : 0) |
                              (events & EPOLLERR ? POLLERR : 0));
}
}  // namespace

std::unique_ptr<ConsolePair> ConsolePair::make(std::unique_ptr<Console> first,
                                               std::unique_ptr<Console> second, std::string &error) {
    int ep = epoll_create1(EPOLL_CLOEXEC);
    if (ep < 0) {
        error = std::string("cannot wait on two consoles: ") + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<ConsolePair> pair(new ConsolePair(std::move(first), std::move(second), ep));
    pair->sync();
    return pair;
}

ConsolePair::ConsolePair(std::unique_ptr<Console> first, std::unique_ptr<Console> second, int ep)
    : consoles_{std::move(first), std::move(second)}, ep_(ep) {}

ConsolePair::~ConsolePair() {
    // The consoles go first (their terminals put back), then the set.
    consoles_[0].reset();
    consoles_[1].reset();
    close(ep_);
}

void ConsolePair::sync() {
    for (int i = 0; i < 2; ++i) {
        Watched &w = watched_[i];
        int fd = consoles_[i]->poll_fd();
        short events = fd >= 0 ? consoles_[i]->poll_events() : 0;
        if (fd == w.fd && events == w.events) continue;
        if (w.fd >= 0 && w.fd != fd) epoll_ctl(ep_, EPOLL_CTL_DEL, w.fd, nullptr);
        if (fd >= 0) {
            epoll_event ev{};
            ev.events = to_epoll(events);
            ev.data.u32 = static_cast<uint32_t>(i);
            if (epoll_ctl(ep_, w.fd == fd ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev) != 0) fd = -1;
        }
        w = Watched{fd, fd >= 0 ? events : short(0)};
    }
}

short ConsolePair::poll_events() const { return POLLIN; }

void ConsolePair::on_ready(short) {
    epoll_event evs[2];
    int n = epoll_wait(ep_, evs, 2, 0);
    for (int i = 0; i < n; ++i) {
        uint32_t which = evs[i].data.u32;
        if (which < 2) consoles_[which]->on_ready(from_epoll(evs[i].events));
    }
    sync();
}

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
