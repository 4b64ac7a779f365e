// Tells a sysop who is away from the console that the caller pages: runs the
// command of the "PageNotify" keyword with the caller's name, the node and
// the reason in its environment. The command line is split on blanks and
// started directly, never through a shell, so nothing the caller typed can
// change what runs. Its output goes nowhere and the door does not wait for
// it: a double fork leaves the command to init, and no child of the door is
// left behind to reap.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kit/kit.h"
#include "term/cp437.h"
#include "kit/kit_internal.h"

extern char **environ;

namespace {

// The words of a command line, split on blanks and tabs.
std::vector<std::string> split_blanks(const std::string &text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        if (i > start) words.emplace_back(text, start, i - start);
    }
    return words;
}

// The door's environment without the variables the notification sets
// itself, then those.
std::vector<std::string> notify_environment(const char *reason) {
    static const std::string_view ours[] = {"QUORTELA_USER=", "QUORTELA_NODE=",
                                            "QUORTELA_REASON="};
    std::vector<std::string> env;
    for (char **e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        bool replaced = false;
        for (auto prefix : ours) replaced = replaced || entry.starts_with(prefix);
        if (!replaced) env.emplace_back(entry);
    }
    env.push_back(std::string("QUORTELA_USER=") + od_control.user_name);
    env.push_back("QUORTELA_NODE=" + std::to_string(od_control.od_node));
    env.push_back(std::string("QUORTELA_REASON=") + (reason ? reason : ""));
    return env;
}

std::vector<char *> pointers(std::vector<std::string> &strings) {
    std::vector<char *> out;
    for (auto &s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// In the grandchild: a clean process for the command, then the command.
[[noreturn]] void run_command(char *const argv[], char *const envp[]) {
    // The door blocks signals outside its kernel wait and ignores some; the
    // command gets the ordinary defaults.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGCHLD, SIG_DFL);

    // Its own session, so the caller's hang-up does not reach it.
    setsid();

    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0) _exit(127);
    for (int fd = 0; fd <= 2; ++fd) dup2(null_fd, fd);
    // Nothing of the door (the caller's line, the console) stays open in it.
    if (close_range(3, ~0U, 0) != 0) {
        long max_fd = sysconf(_SC_OPEN_MAX);
        if (max_fd < 0 || max_fd > 65536) max_fd = 65536;
        for (int fd = 3; fd < max_fd; ++fd) close(fd);
    }

    execvpe(argv[0], argv, envp);
    _exit(127);
}

}  // namespace

void kit_page_notify(const char *reason) {
    // A sysop waiting in `quortela watch` hears of it over the console socket.
    // Its text goes as UTF-8, as the other words of the door do.
    if (kit.console)
        kit.console->page_started(cp437_to_utf8(od_control.user_name), cp437_to_utf8(reason ? reason : ""));
    std::vector<std::string> words = split_blanks(kit.options.page_notify);
    if (words.empty()) return;
    std::vector<std::string> env = notify_environment(reason);

    // Everything the children need is built before the fork.
    std::vector<char *> argv = pointers(words);
    std::vector<char *> envp = pointers(env);

    pid_t child = fork();
    if (child < 0) return;
    if (child == 0) {
        pid_t grandchild = fork();
        if (grandchild == 0) run_command(argv.data(), envp.data());
        _exit(grandchild < 0 ? 1 : 0);
    }
    // The middle child ends at once; reaping it is all the waiting done here.
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}
