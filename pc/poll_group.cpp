#include "pc/poll_group.h"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

PollGroup::PollGroup() : ep_(epoll_create1(EPOLL_CLOEXEC)) {}

PollGroup::~PollGroup() {
    if (ep_ >= 0) close(ep_);
}

bool PollGroup::watch(int fd, bool out) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | (out ? EPOLLOUT : 0u);
    ev.data.fd = fd;
    if (epoll_ctl(ep_, EPOLL_CTL_MOD, fd, &ev) == 0) return true;
    return epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev) == 0;
}

bool PollGroup::watch_for(int fd, short events) {
    epoll_event ev{};
    ev.events = (events & POLLIN ? EPOLLIN : 0u) | (events & POLLOUT ? EPOLLOUT : 0u) |
                (events & POLLPRI ? EPOLLPRI : 0u);
    ev.data.fd = fd;
    if (epoll_ctl(ep_, EPOLL_CTL_MOD, fd, &ev) == 0) return true;
    return epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev) == 0;
}

short PollGroup::Ready::poll_events() const {
    return static_cast<short>((events & EPOLLIN ? POLLIN : 0) | (events & EPOLLOUT ? POLLOUT : 0) |
                              (events & EPOLLPRI ? POLLPRI : 0) | (events & EPOLLHUP ? POLLHUP : 0) |
                              (events & EPOLLERR ? POLLERR : 0));
}

void PollGroup::forget(int fd) { epoll_ctl(ep_, EPOLL_CTL_DEL, fd, nullptr); }

void PollGroup::drop(int fd) {
    forget(fd);
    close(fd);
}

int PollGroup::ready(Ready *out, int n) {
    epoll_event evs[16];
    if (n > 16) n = 16;
    int got = epoll_wait(ep_, evs, n, 0);
    for (int i = 0; i < got; ++i) out[i] = Ready{evs[i].data.fd, evs[i].events};
    return got < 0 ? 0 : got;
}
