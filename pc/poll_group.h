// Many descriptors behind one: an epoll set that polls readable while any
// of its members is ready, so a console with many clients (the socket
// console) or two consoles (ConsolePair) are one descriptor in the kernel's
// wait. Nothing here waits: ready() only looks, once the kernel's wait set
// has found fd() readable (or when a console looks for keys of its own
// accord). Each member is told apart by its descriptor.
#pragma once
#include <cstdint>

class PollGroup {
public:
    PollGroup();
    ~PollGroup();
    PollGroup(const PollGroup &) = delete;
    PollGroup &operator=(const PollGroup &) = delete;

    bool ok() const { return ep_ >= 0; }
    int fd() const { return ep_; }

    // Waits for input (and hang-up) on `fd`, and for room to write when
    // `out`; added or changed.
    bool watch(int fd, bool out = false);
    // Waits for exactly poll()'s `events` (POLLIN, POLLOUT, POLLPRI) on `fd`.
    bool watch_for(int fd, short events);
    void forget(int fd);
    // forget() and close().
    void drop(int fd);

    struct Ready {
        int fd;
        uint32_t events;  // EPOLLIN, EPOLLOUT, EPOLLHUP, EPOLLERR, EPOLLRDHUP
        // As poll() reports them.
        short poll_events() const;
    };
    // The members ready now, without waiting: at most `n` of them.
    int ready(Ready *out, int n);

private:
    int ep_;
};
