// The console socket's name and its listening end: made owner-only (or
// owner and group) under a name of its own and renamed into place once it
// listens; a stale socket left by an earlier run replaced; an older door of
// the same node still listening there (an orphan) told to end and its name
// taken. The name is removed at the end only while it still is the socket
// made here, also from a signal handler.
//
// Accepting: when no descriptor is free the socket is left alone for
// kAcceptBackOffMs instead of being asked again at once (the connection
// stays queued, the socket readable: it would spin); a few descriptors stay
// in reserve for the door's own files (pc/descriptor_reserve.h).
#pragma once
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <string>

#include "pc/console_dir.h"

class Clock;
class Waiter;

class ConsoleListener {
public:
    static constexpr int kAcceptBackOffMs = 250;
    static constexpr int kHandOverMs = 5000;  // an older door's answer to "door"

    // Listens at `path`; null with `error` set when it cannot. `clock` times
    // the wait (through `waiter`) for an older door's answer.
    static std::unique_ptr<ConsoleListener> open(const std::string &path, gid_t group, Clock &clock,
                                                 Waiter &waiter, std::string &error);
    ~ConsoleListener();

    int fd() const { return fd_; }
    // The absolute name (the door may change its directory later).
    const std::string &path() const { return path_; }

    // A connection waiting, non-blocking: its descriptor; -1 when none is.
    // Out of descriptors it is -1 and the listener pauses until `now` plus
    // kAcceptBackOffMs (the caller stops watching it meanwhile).
    int accept(int64_t now);
    bool paused() const { return paused_until_ >= 0; }
    int64_t paused_until() const { return paused_until_; }
    // True once a pause is over (the caller watches the socket again).
    bool pause_over(int64_t now);

    // Stops listening and removes the name if it still is this door's;
    // fd() is -1 after it.
    void release();

private:
    ConsoleListener(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    int fd_;
    std::string path_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    struct timespec ctime_ {};
    int64_t paused_until_ = -1;
};

// Removes the console socket from a signal handler (async-signal-safe), if
// the name still is this door's socket.
void socket_console_emergency_cleanup();
