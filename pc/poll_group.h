// Many descriptors behind one: an epoll set that polls readable while any
// of its members is ready, so a console with many clients is one descriptor
// in the kernel's wait. Each member is told apart by its descriptor.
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
    void forget(int fd);
    // forget() and close().
    void drop(int fd);

    struct Ready {
        int fd;
        uint32_t events;  // EPOLLIN, EPOLLOUT, EPOLLHUP, EPOLLERR, EPOLLRDHUP
    };
    // The members ready now, without waiting: at most `n` of them.
    int ready(Ready *out, int n);

private:
    int ep_;
};
