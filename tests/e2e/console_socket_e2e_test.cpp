// The sysop's console on a Unix socket, for a BBS that runs doors without a
// terminal: the socket is the owner's alone, a sysop who attaches gets the
// whole screen and the keyboard, a second one is turned away, and the door
// goes on while nobody is attached.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "pc/console_wire.h"
#include "tests/support/proc_harness.h"

namespace {

using e2e::DoorRun;

#if defined(QUORTELA_HAVE_VTERM)

const char kRefusal[] = "Another sysop is attached to this console; try again later.";

bool bar_on_console(DoorRun &run) {
    return run.console_screen().row_cp437(12).find("Top : John Smith  Bottom : Jane Doe") !=
           std::string::npos;
}

TEST(ConsoleSocket, AttachRefuseDetachAndAttachAgain) {
    DoorRun run;
    run.drop_file("DOOR.SYS", e2e::door_sys());
    run.caller_on_socket(7);
    run.console_on_socket();
    ASSERT_TRUE(run.start({"-P" + run.dir().path(), "--line=fd:7"})) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] {
        return run.caller_screen().row_text(12).find("Top : John Smith") != std::string::npos;
    })) << run.diagnostics();

    struct stat st {};
    ASSERT_EQ(lstat(run.console_socket_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The first sysop gets the whole screen, status line included, and
    // types into the chat.
    ASSERT_TRUE(run.attach_console()) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] { return bar_on_console(run); })) << run.diagnostics();
    EXPECT_TRUE(run.wait([&] { return run.console_screen().contains("Time left: 45 min"); }));
    ASSERT_TRUE(run.console().send("hello"));
    ASSERT_TRUE(run.wait([&] { return run.caller_screen().row_text(13) == "hello"; })) << run.diagnostics();

    // A second sysop is told so and let go.
    e2e::Endpoint second(e2e::connect_unix(run.console_socket_path()));
    ASSERT_TRUE(second.open());
    ASSERT_TRUE(run.wait([&] {
        e2e::pump({&second}, 20);
        return second.ended();
    })) << "the second sysop stays connected";
    EXPECT_NE(second.received().find(kRefusal), std::string::npos) << second.received();
    // The first one keeps the keyboard.
    ASSERT_TRUE(run.console().send("!"));
    ASSERT_TRUE(run.wait([&] { return run.caller_screen().row_text(13) == "hello!"; })) << run.diagnostics();

    // Detached, the door goes on with the caller.
    run.console().close();
    ASSERT_TRUE(run.caller().send("anyone there?"));
    ASSERT_TRUE(run.wait([&] { return run.caller_screen().row_text(1) == "anyone there?"; }))
        << run.diagnostics();
    EXPECT_FALSE(run.process().ended());

    // Back again: a full redraw shows what happened meanwhile.
    ASSERT_TRUE(run.attach_console()) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] {
        return bar_on_console(run) && run.console_screen().row_cp437(1) == "anyone there?" &&
               run.console_screen().row_cp437(13) == "hello!";
    })) << run.diagnostics();

    ASSERT_TRUE(run.console().send("\x1b"));
    EXPECT_EQ(run.wait_exit(), 10) << run.diagnostics();
    EXPECT_NE(lstat(run.console_socket_path().c_str(), &st), 0) << "the socket is left behind";
}

// "ConsoleSocket" in the configuration, one socket per node.
TEST(ConsoleSocket, ConfiguredPathCarriesTheNode) {
    DoorRun run;
    run.drop_file("DOOR.SYS", e2e::door_sys());
    run.config({"ConsoleSocket " + run.dir().file("node%d.sock")});
    run.caller_on_socket(7);
    run.console_as_configured();
    ASSERT_TRUE(run.start({"-P" + run.dir().path(), "--line=fd:7", "-N3"})) << run.diagnostics();
    ASSERT_TRUE(run.attach_console(run.dir().file("node3.sock"))) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] { return bar_on_console(run); })) << run.diagnostics();
    ASSERT_TRUE(run.console().send("\x1b"));
    EXPECT_EQ(run.wait_exit(), 10) << run.diagnostics();
}

// The console directory of a run: QUORTELA_TMPDIR is the run's scratch dir.
std::string console_dir_of(DoorRun &run) {
    return run.dir().file("quortela-" + std::to_string(geteuid()));
}

// A door started as a BBS starts it without a terminal: the caller on stdio,
// no console named.
bool start_headless(DoorRun &run, const std::vector<std::string> &extra = {}) {
    run.caller_on_stdio();
    run.console_as_configured();
    std::vector<std::string> args = {"-P" + run.dir().path()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run.start(args);
}

TEST(ConsoleSocket, ADoorWithoutATerminalListensOnItsNodesSocket) {
    DoorRun run;
    run.drop_file("DOOR.SYS", e2e::door_sys());
    ASSERT_TRUE(start_headless(run, {"-N4"})) << run.diagnostics();
    std::string dir = console_dir_of(run), sock = dir + "/node4.sock";
    ASSERT_TRUE(run.attach_console(sock)) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] { return bar_on_console(run); })) << run.diagnostics();
    struct stat st {};
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(lstat(sock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The BBS starts a new door on the node (this caller's line was left
    // open): the old one is an orphan and ends as on a lost carrier; the
    // new one answers on the node's socket.
    DoorRun newer;
    newer.drop_file("DOOR.SYS", e2e::door_sys());
    newer.env("QUORTELA_TMPDIR", run.dir().path());
    ASSERT_TRUE(start_headless(newer, {"-N4"})) << newer.diagnostics();
    EXPECT_EQ(run.wait_exit(), 1) << run.diagnostics();
    ASSERT_TRUE(newer.attach_console(sock)) << newer.diagnostics();
    ASSERT_TRUE(newer.wait([&] { return bar_on_console(newer); })) << newer.diagnostics();
    ASSERT_TRUE(newer.console().send("\x1b"));
    EXPECT_EQ(newer.wait_exit(), 10) << newer.diagnostics();
    EXPECT_NE(lstat(sock.c_str(), &st), 0) << "the socket is left behind";
}

// A console directory that others could have written to is not used, and
// never keeps the door from its caller: the door serves the caller headless
// and says why. Its own directory with a wider mode is put right.
TEST(ConsoleSocket, AnUnsafeConsoleDirectoryLeavesTheDoorHeadlessNotGone) {
    struct Case {
        const char *what;
        std::function<void(const std::string &)> make;
        const char *message;  // "" the directory is put right and used
    };
    const std::vector<Case> cases = {
        {"open to others", [](const std::string &d) { mkdir(d.c_str(), 0755); chmod(d.c_str(), 0755); }, ""},
        {"writable by all", [](const std::string &d) { mkdir(d.c_str(), 0777); chmod(d.c_str(), 0777); },
         "is writable by every user (mode 0777)"},
        {"not a directory", [](const std::string &d) { close(creat(d.c_str(), 0600)); },
         "is a plain file, owned by user "},
        {"a link", [](const std::string &d) { symlink("/tmp", d.c_str()); }, "is a symbolic link, owned by user "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DoorRun run;
        run.drop_file("DOOR.SYS", e2e::door_sys());
        std::string dir = console_dir_of(run);
        c.make(dir);
        ASSERT_TRUE(start_headless(run, {"-N2"})) << run.diagnostics();
        ASSERT_TRUE(run.wait([&] { return run.caller_screen().row_text(12).find("Top : John Smith") != std::string::npos; }))
            << run.diagnostics();
        struct stat st {};
        if (*c.message) {
            EXPECT_TRUE(run.wait([&] { return run.stderr_text().find(c.message) != std::string::npos; }))
                << run.diagnostics();
            EXPECT_NE(run.stderr_text().find("headless"), std::string::npos) << run.stderr_text();
            EXPECT_EQ(run.caller_text().find(c.message), std::string::npos) << "the caller was told";
            EXPECT_NE(lstat((dir + "/node2.sock").c_str(), &st), 0) << "a socket in an unsafe place";
        } else {
            ASSERT_TRUE(run.wait([&] { return lstat((dir + "/node2.sock").c_str(), &st) == 0; }));
            ASSERT_EQ(lstat(dir.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
        run.process().signal(SIGTERM);
        EXPECT_EQ(run.wait_exit(), 1) << run.diagnostics();
    }

    // A door that waits for its caller waits on, console or not.
    DoorRun run;
    run.drop_file("DOOR.SYS", e2e::door_sys());
    mkdir(console_dir_of(run).c_str(), 0777);
    chmod(console_dir_of(run).c_str(), 0777);
    run.caller_by_listen();
    run.console_as_configured();
    ASSERT_TRUE(run.start({"-P" + run.dir().path()})) << run.diagnostics();
    EXPECT_TRUE(run.wait([&] { return run.caller_screen().row_text(12).find("Top : John Smith") != std::string::npos; }))
        << run.diagnostics();
}

// The door's CPU time so far, in clock ticks (user and system).
long cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

int open_descriptors(pid_t pid) {
    int n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// A client that connects without waiting: -1 while the door's queue is full.
int connect_now(const std::string &path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// 200 clients at an open-file limit of 64, half of them watchers and half
// saying nothing: the door keeps a few of each and descriptors to spare,
// idles while they come (little CPU time), the sysop still attaches, and
// the write-back at the end succeeds.
TEST(ConsoleSocket, AFloodOfClientsAtALowFileLimit) {
    constexpr int kLimit = 64, kClients = 200;
    DoorRun run;
    const std::string original = e2e::door_sys();
    run.drop_file("DOOR.SYS", original);
    run.config({"ChatLog chat.log"});
    run.caller_on_socket(7);
    run.console_on_socket();
    run.limit_open_files(kLimit);
    ASSERT_TRUE(run.start({"-P" + run.dir().path(), "--line=fd:7"})) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] {
        return run.caller_screen().row_text(12).find("Top : John Smith") != std::string::npos;
    })) << run.diagnostics();
    const pid_t door = run.process().pid();

    const std::string watch = wire::message({"watch"});
    std::vector<int> flood;
    const long before = cpu_ticks(door);
    int most_open = 0;
    for (int tries = 0; static_cast<int>(flood.size()) < kClients && tries < 20 * kClients; ++tries) {
        int fd = connect_now(run.console_socket_path());
        if (fd < 0) {
            e2e::pump({&run.caller()}, 5);
            continue;
        }
        if (flood.size() % 2 == 0) {
            ssize_t sent = send(fd, watch.data(), watch.size(), MSG_NOSIGNAL);
            (void)sent;
        }
        flood.push_back(fd);
        most_open = std::max(most_open, open_descriptors(door));
    }
    // Flooded, the door waits rather than spins: a door at 100 % of a core
    // would gather a tick per 10 ms of this.
    for (int i = 0; i < 50; ++i) {
        e2e::pump({&run.caller()}, 20);
        most_open = std::max(most_open, open_descriptors(door));
    }
    const long spent = cpu_ticks(door) - before;
    EXPECT_LT(spent, sysconf(_SC_CLK_TCK) / 2) << "CPU ticks while flooded";
    EXPECT_LE(most_open, kLimit - 4) << "descriptors the door held";

    // The sysop attaches through all of it and gives a minute back.
    ASSERT_TRUE(run.attach_console()) << run.diagnostics();
    ASSERT_TRUE(run.console().send(wire::message({"attach", "80", "25", "16"})));
    ASSERT_TRUE(run.wait([&] { return bar_on_console(run); })) << run.diagnostics();
    ASSERT_TRUE(run.console().send("\x1b[B"));
    ASSERT_TRUE(run.wait([&] { return run.console_screen().contains("Time left: 44 min"); }))
        << run.diagnostics();
    ASSERT_TRUE(run.caller().send("still here\r"));
    ASSERT_TRUE(run.wait([&] { return run.dir().exists("chat.log") &&
                                      run.dir().read("chat.log").find("still here") != std::string::npos; }))
        << run.diagnostics();
    ASSERT_TRUE(run.console().send("\x1b"));
    EXPECT_EQ(run.wait_exit(), 10) << run.diagnostics();
    EXPECT_EQ(run.dir().read("DOOR.SYS"),
              e2e::with_line(e2e::with_line(original, 18, "2640"), 19, "44"));
    EXPECT_EQ(run.stderr_text().find("Too many open files"), std::string::npos) << run.stderr_text();
    for (int fd : flood) close(fd);
}

#else
TEST(ConsoleSocketE2e, NeedsLibvterm) { GTEST_SKIP() << "libvterm is not installed"; }
#endif

}  // namespace
