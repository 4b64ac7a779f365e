// The sysop's console on a Unix socket, for a BBS that runs doors without a
// terminal: the socket is the owner's alone, a sysop who attaches gets the
// whole screen and the keyboard, a second one is turned away, and the door
// goes on while nobody is attached.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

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

// A console directory that others could reach is refused before the caller
// is taken: nothing listens for a caller, the door ends with the message.
TEST(ConsoleSocket, AnUnsafeConsoleDirectoryIsRefusedBeforeTheCaller) {
    struct Case {
        const char *what;
        std::function<void(const std::string &)> make;
        const char *message;
    };
    const std::vector<Case> cases = {
        {"open to others", [](const std::string &d) { mkdir(d.c_str(), 0755); chmod(d.c_str(), 0755); },
         "is open to other users"},
        {"open to its group", [](const std::string &d) { mkdir(d.c_str(), 0750); chmod(d.c_str(), 0750); },
         "is open to its group"},
        {"not a directory", [](const std::string &d) { close(creat(d.c_str(), 0600)); },
         "is not a directory"},
        {"a link", [](const std::string &d) { symlink("/tmp", d.c_str()); }, "is not a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DoorRun run;
        run.drop_file("DOOR.SYS", e2e::door_sys());
        c.make(console_dir_of(run));
        ASSERT_TRUE(start_headless(run)) << run.diagnostics();
        EXPECT_EQ(run.wait_exit(), 0) << run.diagnostics();
        EXPECT_NE(run.caller_text().find(c.message), std::string::npos) << run.diagnostics();
        EXPECT_EQ(run.caller_text().find("Top : John Smith"), std::string::npos);
    }
    if (geteuid() == 0) {
        // Another user's directory (only root can make one for the test).
        DoorRun run;
        run.drop_file("DOOR.SYS", e2e::door_sys());
        std::string d = console_dir_of(run);
        ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
        ASSERT_EQ(chown(d.c_str(), 65534, 65534), 0);
        ASSERT_TRUE(start_headless(run)) << run.diagnostics();
        EXPECT_EQ(run.wait_exit(), 0) << run.diagnostics();
        EXPECT_NE(run.caller_text().find("belongs to another user"), std::string::npos)
            << run.diagnostics();
    }

    // A door that waits for its caller does not start waiting.
    DoorRun run;
    run.drop_file("DOOR.SYS", e2e::door_sys());
    mkdir(console_dir_of(run).c_str(), 0777);
    chmod(console_dir_of(run).c_str(), 0777);
    run.caller_by_listen();
    run.console_as_configured();
    EXPECT_FALSE(run.start({"-P" + run.dir().path()}));
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_EQ(run.stderr_text().find("Waiting for a telnet caller"), std::string::npos)
        << run.stderr_text();
}

#else
TEST(ConsoleSocketE2e, NeedsLibvterm) { GTEST_SKIP() << "libvterm is not installed"; }
#endif

}  // namespace
