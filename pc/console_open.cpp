#include "pc/console_open.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/console_dir.h"
#include "pc/console_pair.h"
#include "pc/null_console.h"
#include "pc/socket_console.h"
#include "pc/speaker_bell.h"
#include "pc/speaker_evdev.h"
#include "pc/speaker_kiocsound.h"
#include "pc/speaker_silent.h"
#include "pc/tty_console.h"

namespace {

std::string lower(std::string s) {
    // tolower() is undefined for negative values, which a plain char above 0x7F can be; hence the
    // cast.
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The terminal device behind a descriptor. TIOCGDEV sees through /dev/tty to
// the real terminal; st_rdev serves where it is missing. 0 when no terminal.
dev_t terminal_of(int fd) {
    if (fd < 0 || !isatty(fd)) return 0;
#ifdef TIOCGDEV
    unsigned int dev = 0;
    if (ioctl(fd, TIOCGDEV, &dev) == 0 && dev != 0) return static_cast<dev_t>(dev);
#endif
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) return st.st_rdev;
    return 0;
}

bool is_line(int fd, int line_in, int line_out) {
    dev_t d = terminal_of(fd);
    // A line that is a socket also yields 0, so without this test two descriptors that are no
    // terminals would count as the same one.
    if (d == 0) return false;
    // Devices are compared, not descriptor numbers, so a second open of the caller's terminal is
    // still recognised.
    return d == terminal_of(line_in) || d == terminal_of(line_out);
}

// Opens a terminal device for the console, refusing the caller's own.
std::unique_ptr<Console> open_terminal(const std::string &path, int line_in, int line_out,
                                       std::string &error, Clock *clock, Waiter *waiter) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open the console " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (!isatty(fd)) {
        close(fd);
        error = "the console " + path + " is not a terminal";
        return nullptr;
    }
    if (is_line(fd, line_in, line_out)) {
        close(fd);
        error = "the console " + path + " is the caller's line";
        return nullptr;
    }
    auto c = TtyConsole::open_fd(fd, true, TtyConsole::colour_mode_from_env(), error, clock, waiter);
    if (!c) error = path + ": " + error;
    return c;
}

// The ConsoleGroup's id; a group the door's user is not in is left out (the
// console stays private) with a warning that names the fix.
bool group_of(const ConsoleSetup &setup, gid_t &gid, std::string &error) {
    gid = kNoConsoleGroup;
    if (setup.group.empty()) return true;
    if (!console_group_id(setup.group, gid, error)) return false;
    std::string problem = console_group_problem(gid, setup.group);
    if (!problem.empty()) {
        if (setup.warn) setup.warn(problem);
        gid = kNoConsoleGroup;
    }
    return true;
}

// A console socket at `path` (in `dir`, made or checked first when given);
// null with `error` set when it cannot be had.
std::unique_ptr<Console> socket_at(const std::string &dir, const std::string &path,
                                   const ConsoleSetup &setup, gid_t gid, ColourMode mode,
                                   std::string &error) {
    if (!dir.empty() && !console_dir_prepare(dir, gid, error)) return nullptr;
    std::unique_ptr<SocketConsole> c = SocketConsole::open(path, error, mode, gid, setup.clock, setup.waiter);
    if (c) c->set_group_shell(setup.group_shell);
    return c;
}

// The node's socket, where `quortela attach` finds it: at ConsoleSocket's
// path, else in the console directory.
std::unique_ptr<Console> node_socket(const ConsoleSetup &setup, std::string &error) {
    gid_t gid;
    if (!group_of(setup, gid, error)) return nullptr;
    if (!setup.socket_path.empty())
        return socket_at("", setup.socket_path, setup, gid, ColourMode::TrueColor, error);
    std::string dir = console_dir(gid != kNoConsoleGroup);
    return socket_at(dir, console_node_socket(dir, setup.node), setup, gid,
                     TtyConsole::colour_mode_from_env(), error);
}

// A console socket that cannot be had leaves the door headless: no local
// user may keep the door from its caller. A ConsoleGroup that names no
// group still stops it (the configuration is wrong).
std::unique_ptr<Console> headless_instead(const ConsoleSetup &setup, std::string &error) {
    if (error.rfind("ConsoleGroup", 0) == 0) return nullptr;
    if (setup.warn) setup.warn(headless_because(error));
    error.clear();
    return std::make_unique<NullConsole>();
}

// The controlling terminal, else a terminal on a standard descriptor, as
// long as it is not the caller's line; null when there is none.
std::unique_ptr<Console> own_terminal(int line_in, int line_out, Clock *clock, Waiter *waiter) {
    std::string ignored;
    if (auto c = open_terminal("/dev/tty", line_in, line_out, ignored, clock, waiter)) return c;
    for (int fd = 0; fd <= 2; ++fd) {
        if (!isatty(fd) || is_line(fd, line_in, line_out)) continue;
        const char *name = ttyname(fd);
        if (!name) continue;
        if (auto c = open_terminal(name, line_in, line_out, ignored, clock, waiter)) return c;
    }
    return nullptr;
}

// No console named: the node's socket always, so that every door is
// reachable by its node number whatever terminal a BBS gives it (some start
// doors on a pseudo-terminal nobody sees), and beside it the door's own
// terminal. Local mode (node 0) publishes nothing: its terminal, else none.
std::unique_ptr<Console> choose(int line_in, int line_out, const ConsoleSetup &setup,
                                std::string &error) {
    if (setup.node <= 0) {
        std::unique_ptr<Console> terminal = own_terminal(line_in, line_out, setup.clock, setup.waiter);
        return terminal ? std::move(terminal) : std::make_unique<NullConsole>();
    }
    std::unique_ptr<Console> socket = node_socket(setup, error);
    std::unique_ptr<Console> terminal = own_terminal(line_in, line_out, setup.clock, setup.waiter);
    if (!socket) {
        if (!terminal) return headless_instead(setup, error);
        // The sysop at the terminal still has the door.
        if (setup.warn) setup.warn("no console socket for node " + std::to_string(setup.node) + ": " + error);
        error.clear();
        return terminal;
    }
    if (!terminal) return socket;
    return ConsolePair::make(std::move(terminal), std::move(socket), error);
}

}  // namespace

// Judges the form alone: "/nowhere" passes and fails when it is opened. Keywords match in any
// case, so "SOCKET:/run/x" is accepted, but a bare "socket:" is exactly 7 characters long and is
// refused for having no path.
bool console_choice_check(const std::string &choice, std::string &error) {
    std::string low = lower(choice);
    if (choice.empty() || low == "none" || low == "tty" || choice[0] == '/') return true;
    if (low.rfind("socket:", 0) == 0 && choice.size() > 7) return true;
    error = "unknown console \"" + choice + "\" (--console=none, tty, socket:PATH or a device path)";
    return false;
}

std::unique_ptr<Console> console_open(const std::string &choice, int line_fd_in, int line_fd_out,
                                      std::string &error, const ConsoleSetup &setup) {
    if (!console_choice_check(choice, error)) return nullptr;
    std::string low = lower(choice);
    if (choice.empty()) return choose(line_fd_in, line_fd_out, setup, error);
    if (low == "none") return std::make_unique<NullConsole>();
    if (low == "tty") return open_terminal("/dev/tty", line_fd_in, line_fd_out, error, setup.clock, setup.waiter);
    if (low.rfind("socket:", 0) == 0) {
        gid_t gid;
        if (!group_of(setup, gid, error)) return nullptr;
        if (auto c = socket_at("", choice.substr(7), setup, gid, ColourMode::TrueColor, error)) return c;
        return headless_instead(setup, error);
    }
    return open_terminal(choice, line_fd_in, line_fd_out, error, setup.clock, setup.waiter);
}

const char *console_usage() {
    return "  --console=WHERE    the sysop's console:\n"
           "                       tty          the controlling terminal\n"
           "                       /dev/pts/N   a named terminal device\n"
           "                       socket:PATH  a Unix socket (mode 0600) a sysop\n"
           "                                    attaches to with quortela attach PATH\n"
           "                                    (Ctrl-] detaches; the door keeps running)\n"
           "                       none         headless\n"
           "                     default: the socket DIR/node<N>.sock (or ConsoleSocket),\n"
           "                     DIR = $QUORTELA_TMPDIR/quortela-<uid> (/tmp/quortela-<uid>),\n"
           "                     and beside it the terminal the door runs on, if that is\n"
           "                     not the caller's line; in local mode (-L) the terminal\n"
           "                     alone. A console named here is that one alone.\n";
}

std::string console_describe(const std::string &choice, const ConsoleSetup &setup,
                             std::string &problem) {
    problem.clear();
    std::string low = lower(choice);
    // Sockets only: their group is looked up as they are made, and a name
    // that is no group stops the door there.
    auto check_group = [&] {
        gid_t gid;
        if (!setup.group.empty()) console_group_id(setup.group, gid, problem);
    };
    struct stat st;
    // A socket at a path of the sysop's: its directory must be there.
    auto socket_at = [&](const std::string &path) {
        check_group();
        if (!problem.empty()) return "a socket " + path + " for the sysop to attach to";
        size_t slash = path.rfind('/');
        std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            problem = "the console socket's directory " + dir + " does not exist";
        else if (access(dir.c_str(), W_OK | X_OK) != 0)
            problem = "the console socket's directory " + dir + " is not writable";
        return "a socket " + path + " (mode 0600) for the sysop to attach to";
    };
    if (choice.empty()) {
        const char *beside = ", and beside it the terminal the door runs on, when it is not the caller's line";
        if (setup.node <= 0) return "the terminal the door runs on, if any (local mode: no socket)";
        if (!setup.socket_path.empty()) return socket_at(setup.socket_path) + beside;
        check_group();
        return "the socket " + console_node_socket(console_dir(), setup.node) + " (quortela attach)" + beside;
    }
    if (low == "none") return "none (headless)";
    if (low == "tty") return "the controlling terminal (/dev/tty)";
    if (low.rfind("socket:", 0) == 0) return socket_at(choice.substr(7));
    if (stat(choice.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        problem = "the console " + choice + " is no terminal device";
    return "the terminal " + choice;
}

// Takes the same words as speaker_open and treats them alike: an empty or unknown one means the
// first back-end that works.
std::string speaker_describe(const std::string &forced) {
    std::string f = lower(forced);
    const char *spkr = "/dev/input/by-path/platform-pcspkr-event-spkr";
    std::string evdev = std::string("the PC speaker through evdev (") + spkr +
                        (access(spkr, F_OK) != 0   ? ": not there"
                         : access(spkr, W_OK) != 0 ? ": not writable for this user"
                                                   : ": writable") +
                        ")";
    if (f == "none" || f == "silent" || f == "off") return "none";
    if (f == "evdev") return evdev + "; if it cannot sound, none";
    if (f == "kiocsound")
        return "KIOCSOUND on the console's Linux virtual terminal; if it is none, no sound";
    if (f == "bell") return "a bell (BEL) on the sysop's console";
    return "the first that works: " + evdev +
           ", KIOCSOUND on a Linux virtual console, a bell (BEL) on the sysop's console";
}

std::unique_ptr<Speaker> speaker_open(const std::string &forced, Console *console) {
    std::string f = lower(forced);
    if (f == "none" || f == "silent" || f == "off") return std::make_unique<SilentSpeaker>();
    // True for "" and also for a word not known here, so a misspelt back-end gets the automatic
    // choice rather than silence.
    bool any = f != "evdev" && f != "kiocsound" && f != "bell";
    if (any || f == "evdev") {
        if (auto s = EvdevSpeaker::open_first()) return s;
    }
    if (any || f == "kiocsound") {
        // Without a console there is no terminal to sound on, and -1 says so, as tty_fd() itself
        // does.
        if (auto s = KiocsoundSpeaker::open(console ? console->tty_fd() : -1)) return s;
    }
    // The bell comes last and needs a console to ring; with none, even "bell" ends in silence.
    if ((any || f == "bell") && console) return std::make_unique<BellSpeaker>(console);
    // A backend that was asked for and is not there: silence, never another one.
    return std::make_unique<SilentSpeaker>();
}

// Both back-ends are told, without asking which one is sounding, so a signal handler needs no
// Speaker object at hand.
void speaker_emergency_off() {
    speaker_evdev_emergency_off();
    speaker_kiocsound_emergency_off();
}

// Covers both the terminal and the socket console, whichever was opened.
void console_emergency_restore() {
    tty_console_emergency_restore();
    socket_console_emergency_cleanup();
}
