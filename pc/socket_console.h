// The sysop's console on a Unix socket, for a BBS that runs doors without a
// terminal. The socket is created owner-only (0600; 0660 and the group's
// with a ConsoleGroup). One sysop at a time is attached: `quortela attach`,
// or a raw client such as
//     socat -,raw,echo=0,escape=0x1d UNIX-CONNECT:/path/to/socket
// (Ctrl-] detaches). The sysop gets the whole screen drawn, then the live
// picture, and types on the local keyboard. Detaching leaves the door
// running. What goes over the socket is written down in pc/console_wire.h.
//
// Never blocks on a client: everything is non-blocking, at most one frame is
// pending, and the frame drawn once the client caught up carries every
// change made meanwhile; a client that takes nothing for a few seconds is
// detached.
//
// Bounded: at most kMaxQuestions clients that have not said what they are
// (the oldest goes first, after a last look at what it sent, so an attach
// always gets in) and kMaxWatchers watchers (more are refused). When accept
// finds no descriptor free, the socket is left alone for kAcceptBackOffMs
// instead of being tried again at once; a few descriptors stay in reserve
// for the door's own files (pc/descriptor_reserve.h).
#pragma once
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/console.h"
#include "pc/console_dir.h"
#include "pc/console_wire.h"
#include "term/keys.h"
#include "term/console_view.h"
#include "term/render.h"

class SocketConsole : public Console {
public:
    static constexpr const char *kRefusal =
        "Another sysop is attached to this console; try again later.\r\n";
    static constexpr const char *kTakenOver = "taken over by another sysop session";
    static constexpr size_t kMaxQuestions = 8;
    static constexpr size_t kMaxWatchers = 8;
    static constexpr int kAcceptBackOffMs = 250;

    // Creates and listens on `path`. A stale socket left by an earlier run is
    // replaced; a door still listening there (an orphan of the same node) is
    // told to end and its name taken; any other program listening, or any
    // other file, is an error. `group`: the socket is opened to that group.
    static std::unique_ptr<SocketConsole> open(const std::string &path, std::string &error,
                                               ColourMode mode = ColourMode::TrueColor,
                                               gid_t group = kNoConsoleGroup);
    ~SocketConsole() override;

    // One descriptor for poll(): an epoll set over the listening socket and
    // the clients.
    int poll_fd() const override { return ep_; }
    short poll_events() const override;
    void on_ready(short revents) override;
    int timeout_ms() const override;
    bool key_waiting() override;
    uint16_t read_key() override;
    bool key_ready() override;
    void show(const Screen &screen, const Screen *status_row = nullptr) override;
    void bell() override;       // BEL to the attached sysop, if any
    // The sysop's shell runs on a pseudo-terminal relayed to the attached
    // client between suspend() and resume().
    void suspend() override;
    void resume() override;
    int tty_fd() const override { return pty_slave_; }
    bool shell_possible() const override { return attached(); }
    // A sysop attached as another user than the door's (a ConsoleGroup
    // member) gets no shell as the door's user, unless the configuration
    // allows it (ConsoleGroupShell Yes).
    std::string shell_refusal() const override;
    void set_group_shell(bool allowed) { group_shell_ = allowed; }
    static constexpr const char *kShellRefused =
        "Alt-J refused: no shell for a ConsoleGroup member (ConsoleGroupShell Yes allows)";
    void restore() override;    // clients closed, socket removed if it still is ours

    bool replaced() const override { return replaced_; }
    void set_status_source(std::function<NodeStatus()> source) override {
        status_ = std::move(source);
    }
    void page_started(const std::string &user, const std::string &reason) override;
    void tone_started() override;

    bool attached() const { return client_ >= 0; }
    const std::string &path() const { return path_; }

private:
    // A client that has not yet said what it is.
    struct Pending {
        int fd;
        int64_t deadline;
        std::string bytes;
    };

    SocketConsole(int listen_fd, int ep, std::string path, ColourMode mode);
    void events();              // everything ready, without waiting
    bool watch_fd(int fd, bool out);
    void forget_fd(int fd);
    void accept_clients();
    void make_room_for_a_question();
    void accept_again(int64_t now);
    void read_pending(Pending &p);
    void settle_pending(int64_t now);
    void timers(int64_t now);
    bool announced(int fd, const wire::Fields &hello);
    void attach(int fd, bool announced, std::string early_keys);
    void read_client();
    void client_message(const wire::Fields &m);
    void client_bytes(std::string_view bytes);
    void take_keys(const std::string &keys);
    std::string page_line() const;
    void detach();
    void queue(const std::string &bytes);
    void flush();
    void want_output(bool on);
    void read_relay();
    void end_relay();
    void answer_and_close(int fd, const std::string &bytes);
    bool tell_watcher(int fd);
    void release_name();

    int listen_;
    int ep_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    struct timespec ctime_ {};
    int client_ = -1;
    bool client_announced_ = false;
    uid_t client_uid_ = 0;      // who the attached sysop is (SO_PEERCRED)
    bool group_shell_ = false;
    bool want_out_ = false;
    int64_t blocked_since_ = -1;
    int64_t accept_paused_until_ = -1;  // out of descriptors: not listening until then
    bool replaced_ = false;
    int pty_master_ = -1, pty_slave_ = -1;
    std::string path_;
    ColourMode raw_mode_;
    ConsoleView view_;          // the attached terminal's size and what it shows
    KeyDecoder keys_;
    wire::Reader reader_;
    std::string out_;
    std::string to_shell_;
    std::vector<Pending> pending_;
    std::string page_;          // the last page's message, for watchers that come during it
    std::string page_text_;     // the same as `quortela watch` prints it (UTF-8)
    std::vector<int> watchers_;
    std::function<NodeStatus()> status_;
};

// Removes the console socket from a signal handler (async-signal-safe), if
// the name still is this door's socket.
void socket_console_emergency_cleanup();
