// The sysop's console on a Unix socket, for a BBS that runs doors without a
// terminal. The socket is created owner-only (0600). One sysop at a time
// attaches with a raw client, for example
//     socat -,raw,echo=0,escape=0x1d UNIX-CONNECT:/path/to/socket
// (Ctrl-] detaches), gets the whole screen drawn, then the live picture, and
// types on the local keyboard. Detaching leaves the door running; a second
// client is told the console is taken and is closed.
//
// Never blocks on a slow client: everything is non-blocking, at most one
// frame is pending, and the frame drawn once the client caught up carries
// every change made meanwhile.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "pc/console.h"
#include "pc/keys.h"
#include "pc/render.h"

class SocketConsole : public Console {
public:
    static constexpr const char *kRefusal =
        "Another sysop is attached to this console; try again later.\r\n";

    // Creates and listens on `path`. A stale socket left by an earlier run is
    // replaced; a socket someone listens on, or any other file, is an error.
    static std::unique_ptr<SocketConsole> open(const std::string &path, std::string &error,
                                               ColourMode mode = ColourMode::TrueColor);
    ~SocketConsole() override;

    // One descriptor for poll(): an epoll set over the listening socket and
    // the attached client.
    int poll_fd() const override { return ep_; }
    short poll_events() const override;
    void on_ready(short revents) override;
    int timeout_ms() const override;
    bool key_waiting() override;
    uint16_t read_key() override;
    bool key_ready() override;
    void show(const Screen &screen) override;
    void bell() override;       // BEL to the attached sysop, if any
    void restore() override;    // client closed, socket removed

    bool attached() const { return client_ >= 0; }
    const std::string &path() const { return path_; }

private:
    SocketConsole(int listen_fd, int ep, std::string path, ColourMode mode);
    void events();              // everything ready, without waiting
    void accept_clients();
    void read_client();
    void detach();
    void queue(const std::string &bytes);
    void flush();
    void want_output(bool on);

    int listen_;
    int ep_;
    int client_ = -1;
    bool want_out_ = false;
    std::string path_;
    Renderer renderer_;
    KeyDecoder keys_;
    std::string out_;
};

// Removes the console socket from a signal handler (async-signal-safe).
void socket_console_emergency_cleanup();
