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
// The jobs, each in a file of its own: the socket's name, its take-over
// and accepting (pc/console_listener.h), the clients that have not said
// what they are (pc/console_questions.h), the watchers
// (pc/console_watchers.h), the attached sysop's terminal
// (pc/sysop_terminal.h, as the terminal console's) and the sysop's shell
// (pc/shell_relay.h). Here: what each client says, and the attached
// client's output and back-pressure. Every time comes from the Clock.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "pc/console.h"
#include "pc/console_dir.h"
#include "pc/console_listener.h"
#include "pc/console_questions.h"
#include "pc/console_watchers.h"
#include "pc/console_wire.h"
#include "pc/poll_group.h"
#include "pc/shell_relay.h"
#include "term/colour_mode.h"

class Clock;
class Waiter;
class SysopTerminal;

class SocketConsole : public Console {
public:
    static constexpr const char *kRefusal =
        "Another sysop is attached to this console; try again later.\r\n";
    static constexpr const char *kTakenOver = "taken over by another sysop session";
    static constexpr size_t kMaxQuestions = ConsoleQuestions::kMaxQuestions;
    static constexpr size_t kMaxWatchers = ConsoleWatchers::kMaxWatchers;
    static constexpr int kAcceptBackOffMs = ConsoleListener::kAcceptBackOffMs;

    // Creates and listens on `path`. A stale socket left by an earlier run is
    // replaced; a door still listening there (an orphan of the same node) is
    // told to end and its name taken; any other program listening, or any
    // other file, is an error. `group`: the socket is opened to that group.
    // `clock`: every time the console keeps (null: the monotonic clock);
    // `waiter`: the wait for an orphan's answer (null: the real one).
    static std::unique_ptr<SocketConsole> open(const std::string &path, std::string &error,
                                               ColourMode mode = ColourMode::TrueColor,
                                               gid_t group = kNoConsoleGroup, Clock *clock = nullptr,
                                               Waiter *waiter = nullptr);
    ~SocketConsole() override;

    // One descriptor for the kernel's wait: the group over the listening
    // socket and the clients.
    int poll_fd() const override { return group_.fd(); }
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
    int tty_fd() const override { return relay_.slave(); }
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
    SocketConsole(std::unique_ptr<ConsoleListener> listener, ColourMode mode, Clock *clock);
    int64_t now() const;
    void events();              // everything ready, without waiting
    void accept_clients();
    void settle(ConsoleQuestions::Answer a);
    void timers(int64_t now);
    bool announced(int fd, const wire::Fields &hello);
    void attach(int fd, bool announced, std::string early_keys);
    void read_client();
    void client_message(const wire::Fields &m);
    void client_bytes(std::string_view bytes);
    void take_keys(std::string_view keys);
    std::string page_line() const;
    void detach();
    void queue(std::string_view bytes);
    void flush();
    void want_output(bool on);
    void read_relay();
    void answer_and_close(int fd, const std::string &bytes);
    void release_name();

    std::unique_ptr<Clock> own_clock_;
    Clock *clock_;
    PollGroup group_;
    std::unique_ptr<ConsoleListener> listener_;
    ConsoleQuestions questions_{group_};
    ConsoleWatchers watchers_{group_};
    ShellRelay relay_{group_};
    int client_ = -1;
    bool client_announced_ = false;
    uid_t client_uid_ = 0;      // who the attached sysop is (SO_PEERCRED)
    bool group_shell_ = false;
    bool want_out_ = false;
    int64_t blocked_since_ = -1;
    bool replaced_ = false;
    std::string path_;
    ColourMode raw_mode_;
    std::unique_ptr<SysopTerminal> term_;  // the attached terminal: its size, what it shows, its keys
    wire::Reader reader_;
    std::function<NodeStatus()> status_;
};
