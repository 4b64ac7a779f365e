// The sysop's shell as a child process that cannot hold the node: it leads
// a process group of its own (so the door can end it with everything it
// started) and is killed by the system if the door dies first. While it
// runs the door blocks without polling on the shell's end, the caller's line
// and the door's ending signals (pc/ending_signals.h): a caller who
// hangs up or a BBS that ends the door does not wait for the sysop.
#pragma once
#include <sys/types.h>

class Console;
class Line;

class ShellProcess {
public:
    // `by_pidfd` false: the shell's end is read as SIGCHLD from a signalfd,
    // as on a kernel before 5.3, which has no pidfds.
    explicit ShellProcess(bool by_pidfd = true) : by_pidfd_(by_pidfd) {}
    ~ShellProcess();
    ShellProcess(const ShellProcess &) = delete;
    ShellProcess &operator=(const ShellProcess &) = delete;

    // Forks; the child, in its own process group and the foreground one of
    // `tty` when that is the door's controlling terminal, runs `exec_child`,
    // which must not return. A `tty` of no session (the socket console's
    // pseudo-terminal) becomes the controlling terminal of a session the
    // child leads, so job control and Ctrl-C work there. False when no
    // process could be made.
    bool start(int tty, void (*exec_child)(void *), void *arg);

    enum class End { Exited, CarrierLost, Signalled };
    // Blocks until the shell exits, the caller's carrier is lost or an
    // ending signal arrives. The caller's output keeps flowing meanwhile;
    // what he types is read and stays queued in the line. A `console` that
    // relays the shell's terminal is served meanwhile.
    End wait(Line *line, Console *console = nullptr);
    // The ending signal that made wait() return Signalled.
    int signal() const { return signal_; }

    // Ends the shell's process group: SIGHUP, as a hang-up would, then
    // SIGKILL for whatever is still there after a short grace. Reaps the
    // shell.
    void end_group();

    // How long the shell's group has between SIGHUP and SIGKILL.
    static constexpr int kGraceMs = 2000;

private:
    bool reaped(int options);
    void give_back_terminal();
    void drain_sigchld();

    bool by_pidfd_;
    pid_t pid_ = -1;
    pid_t group_ = -1;
    int exit_fd_ = -1;      // readable once the shell has ended: a pidfd, or
    bool by_sigchld_ = false;  // a signalfd for SIGCHLD where there are none
    int tty_ = -1;          // terminal handed to the shell's group, -1 none
    int signal_ = 0;
};
