// The sysop's shell (Alt-J): the door's hooks and texts around it, the
// console handed over to the shell (a socket console relays a
// pseudo-terminal to the attached sysop), the shell started directly (no
// command string). ShellProcess runs and watches it: the caller's output
// keeps flowing, and a lost carrier or an ending signal ends the shell's
// process group and then the door, as everywhere else.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "kit/kernel_parts.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "kit/shell_process.h"
#include "pc/ending_signals.h"

namespace {
const char *shell_program() {
    for (const char *name : {"COMSPEC", "SHELL"}) {
        const char *v = std::getenv(name);
        if (v && *v) return v;
    }
    return "/bin/sh";
}

// In the child: the shell gets the console's terminal, or the door's own
// standard streams when there is none; never the caller's line, so the
// caller cannot reach the shell.
bool on_std_stream(int fd) { return fd >= 0 && fd <= 2; }

void child_streams(int tty, bool line_on_stdio) {
    if (tty >= 0) {
        for (int fd = 0; fd < 3; ++fd) dup2(tty, fd);
        if (tty > 2) close(tty);
        return;
    }
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0) return;
    dup2(null_fd, 0);  // nobody can type into a shell without a console
    // A line on the standard streams is the caller's: keep the shell off it.
    if (line_on_stdio)
        for (int fd = 1; fd < 3; ++fd) dup2(null_fd, fd);
    if (null_fd > 2) close(null_fd);
}

struct ShellStart {
    const char *program;
    int tty;
    bool line_on_stdio;
};

[[noreturn]] void exec_shell(void *arg) {
    const ShellStart &start = *static_cast<const ShellStart *>(arg);
    // The door's signal set-up must not reach the shell.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : kEndingSignals) signal(s, SIG_DFL);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(s, SIG_DFL);
    child_streams(start.tty, start.line_on_stdio);
    char *argv[] = {const_cast<char *>(start.program), nullptr};
    if (std::strchr(start.program, '/'))
        execv(start.program, argv);
    else
        execvp(start.program, argv);
    _exit(127);
}

// Runs the shell to its end; false when the door must end instead (the
// shell's group is ended already).
bool run_and_wait(const char *program) {
    ShellStart start{program, kit.console ? kit.console->tty_fd() : -1, false};
    start.line_on_stdio = kit.line && (on_std_stream(kit.line->poll_fd()) ||
                                       on_std_stream(kit.line->input_fd()) ||
                                       on_std_stream(kit.line->output_fd()));
    if (start.tty >= 0) {
        static const char how_back[] = "\r\nType exit to return to the chat.\r\n";
        ssize_t ignored = write(start.tty, how_back, sizeof how_back - 1);
        (void)ignored;
    }
    ShellProcess shell;
    if (!shell.start(start.tty, exec_shell, &start)) return true;  // no shell: the door goes on
    const ShellProcess::End end = shell.wait(kit.line.get(), kit.console.get());
    if (end == ShellProcess::End::Exited) return true;
    // Stopped from outside: the chat log says so, as it does outside a shell.
    if (end == ShellProcess::End::Signalled && shell.signal() != SIGHUP) chat_log_stopped(shell.signal());
    shell.end_group();
    return false;
}
}  // namespace

void kit_shell() {
    if (kit.in_shell) return;
    // A socket console with nobody attached has no terminal for a shell.
    if (kit.console && !kit.console->shell_possible()) return;
    // Nor is it for everyone who may attach.
    if (kit.console) {
        std::string refused = kit.console->shell_refusal();
        if (!refused.empty()) {
            sysop_notice(refused);
            return;
        }
    }
    kit.in_shell = true;
    struct Leave {
        ~Leave() { kit.in_shell = false; }
    } leave;

    if (od_control.od_cbefore_shell) od_control.od_cbefore_shell();
    if (od_control.od_before_shell) od_disp_str(od_control.od_before_shell);
    kit_send_now();
    if (kit.line) kit.line->flush(1000);
    kit_refresh_local();
    if (kit.console) kit.console->suspend();
    // Carrier lost or an ending signal: errorlevel 1 and the write-back, as
    // anywhere else in the call.
    if (!run_and_wait(shell_program())) od_exit(1, FALSE);
    if (kit.console) kit.console->resume();
    if (kit.line && !kit.line->carrier()) od_exit(1, FALSE);
    // The caller waited for the sysop: the wait is no inactivity of his.
    if (kit.clock) kit.last_caller_key = kit.clock->now_ms();
    kit.inactivity_warned = false;
    if (od_control.od_after_shell) od_disp_str(od_control.od_after_shell);
    if (od_control.od_cafter_shell) od_control.od_cafter_shell();
    kit_refresh_local();
}
