// Every door is reachable by its node number. Without --console a door
// publishes its node socket whatever terminal it runs on, so that a BBS
// which starts doors on a pseudo-terminal nobody sees (ENiGMA½) cannot hide
// one; a terminal the door runs on shows the same screen beside the socket,
// and keys from either are the sysop's. A console named with --console is
// that one alone, and local mode publishes nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/proc_harness.h"

namespace {

using e2e::DoorRun;
using e2e::ToolRun;

const char kBar[] = "Top : John Smith  Bottom : Jane Doe";

std::string socket_of(const e2e::TempDir &tmp, int node) {
    return tmp.path() + "/quortela-" + std::to_string(geteuid()) + "/node" + std::to_string(node) +
           ".sock";
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

bool caller_in_chat(DoorRun &run) {
    return run.caller_screen().row_text(12).find("Top : John Smith") != std::string::npos;
}

// What a terminal the test does not pump has been sent so far.
std::string read_all(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

// ENiGMA½'s DOOR32.SYS for a socket door: comm type 2, no handle (the door
// connects back to {srvPort}).
std::string enigma_door32() {
    return e2e::with_line(e2e::with_line(e2e::fixture("DOOR32.SYS"), 2, "-1"), 4, "ENiGMA 0.0.14-beta");
}

// A door started as ENiGMA½ starts one with `io: socket` and the README's
// arguments: the caller on TCP, the door's standard streams on a
// pseudo-terminal nobody reads.
bool start_enigma_door(DoorRun &run, const e2e::TempDir &tmp, int node,
                       const std::vector<std::string> &config = {},
                       const std::vector<std::string> &extra = {}) {
    run.drop_file("DOOR32.SYS", enigma_door32());
    run.config(config);
    run.env("QUORTELA_TMPDIR", tmp.path());
    run.caller_by_connect();
    run.std_streams_on_pty(false);
    run.console_as_configured();
    std::vector<std::string> args = {"-P" + run.dir().path(), "-N" + std::to_string(node)};
    args.insert(args.end(), extra.begin(), extra.end());
    return run.start(args);
}

#if defined(QUORTELA_HAVE_VTERM)

bool bar_shown(const VtermScreen &s) { return s.row_cp437(12).find(kBar) != std::string::npos; }

TEST(ConsoleBoth, AnEnigmaSocketDoorIsListedAndReachedByItsNode) {
    e2e::TempDir tmp;
    DoorRun door;
    ASSERT_TRUE(start_enigma_door(door, tmp, 3)) << door.diagnostics();
    ASSERT_TRUE(door.wait([&] { return caller_in_chat(door); })) << door.diagnostics();
    ASSERT_TRUE(door.wait([&] { return exists(socket_of(tmp, 3)); })) << door.diagnostics();

    ToolRun nodes;
    ASSERT_TRUE(nodes.start({"nodes"}, tmp.path()));
    EXPECT_EQ(nodes.wait_exit(), 0);
    EXPECT_NE(nodes.output().find("3     John Smith  chat "), std::string::npos) << nodes.output();

    ToolRun sysop;
    ASSERT_TRUE(sysop.start({"attach", "3"}, tmp.path()));
    ASSERT_TRUE(sysop.wait([&] { return bar_shown(sysop.screen()); }, {&door.caller()}))
        << sysop.screen().dump() << door.diagnostics();
    ASSERT_TRUE(sysop.terminal().send("hello"));
    ASSERT_TRUE(door.wait([&] { return door.caller_screen().row_text(13) == "hello"; }))
        << door.diagnostics();
    ASSERT_TRUE(sysop.terminal().send("\x1b"));
    EXPECT_EQ(door.wait_exit(), 10) << door.diagnostics();
    EXPECT_EQ(sysop.wait_exit(), 0);
}

// A paging caller of such a door reaches the sysop who watches: the page
// rings, the sysop is attached and takes the call.
TEST(ConsoleBoth, AWatchingSysopTakesThePageOfAnEnigmaDoor) {
    if (e2e::last_minute_of_day()) GTEST_SKIP() << "23:59 lies outside the paging hours 0:00 23:59";
    e2e::TempDir tmp;
    ToolRun watch;
    ASSERT_TRUE(watch.start({"watch"}, tmp.path()));
    ASSERT_TRUE(watch.wait([&] { return watch.output().find("Waiting for a page") != std::string::npos; }))
        << watch.output();

    std::vector<std::string> config = {"PageDuration 100"};
    for (const char *day : {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"})
        config.push_back(std::string(day) + "PagingHours 0:00 23:59");
    DoorRun door;
    ASSERT_TRUE(start_enigma_door(door, tmp, 5, config, {"-PAGE"})) << door.diagnostics();
    ASSERT_TRUE(door.wait([&] { return door.caller_text().find("Why ya wanna chat?") != std::string::npos; }))
        << door.diagnostics();
    ASSERT_TRUE(door.caller().send("hidden door\r"));
    ASSERT_TRUE(watch.wait([&] { return watch.screen().contains("press [C] to chat"); }, {&door.caller()}))
        << watch.output() << door.diagnostics();
    EXPECT_NE(watch.output().find("Node 5: John Smith pages: hidden door"), std::string::npos)
        << watch.output();
    ASSERT_TRUE(watch.terminal().send("c"));
    ASSERT_TRUE(door.wait([&] { return caller_in_chat(door); })) << door.diagnostics();
    ASSERT_TRUE(watch.terminal().send("\x1b"));
    EXPECT_EQ(door.wait_exit(), 10) << door.diagnostics();
    watch.process().signal(SIGINT);
}

// A door on a terminal console is reachable through its socket too: the
// terminal and the attached sysop see one screen, and both type as the
// sysop.
TEST(ConsoleBoth, TheTerminalAndTheSocketShowOneScreenAndBothTypeAsTheSysop) {
    e2e::TempDir tmp;
    DoorRun door;
    door.drop_file("DOOR.SYS", e2e::door_sys());
    door.env("QUORTELA_TMPDIR", tmp.path());
    door.caller_on_socket(7);
    door.std_streams_on_pty(true);
    door.console_as_configured();
    ASSERT_TRUE(door.start({"-P" + door.dir().path(), "--line=fd:7"})) << door.diagnostics();
    ASSERT_TRUE(door.wait([&] { return bar_shown(door.console_screen()); })) << door.diagnostics();
    ASSERT_TRUE(door.wait([&] { return exists(socket_of(tmp, 1)); })) << door.diagnostics();

    ToolRun sysop;
    ASSERT_TRUE(sysop.start({"attach", "1"}, tmp.path()));
    ASSERT_TRUE(sysop.wait([&] { return bar_shown(sysop.screen()); }, {&door.caller(), &door.console()}))
        << sysop.screen().dump() << door.diagnostics();

    ASSERT_TRUE(door.caller().send("hi both"));
    ASSERT_TRUE(door.console().send("from the terminal"));
    ASSERT_TRUE(door.wait([&] { return door.caller_screen().row_text(13) == "from the terminal"; }))
        << door.diagnostics();
    ASSERT_TRUE(sysop.terminal().send(", and the socket"));
    ASSERT_TRUE(door.wait([&] {
        return door.caller_screen().row_text(13) == "from the terminal, and the socket";
    })) << door.diagnostics();

    // The same chat on both, row for row, status rows included.
    auto same = [&] {
        e2e::pump({&door.caller(), &door.console(), &sysop.terminal()}, 20);
        const VtermScreen &a = door.console_screen(), &b = sysop.screen();
        if (a.row_cp437(13) != "from the terminal, and the socket" || a.row_cp437(1) != "hi both") return false;
        for (int r = 1; r <= 25; ++r)
            if (a.row_cp437(r) != b.row_cp437(r)) return false;
        return true;
    };
    ASSERT_TRUE(door.wait(same)) << "--- terminal:\n"
                                 << door.console_screen().dump() << "--- attached:\n"
                                 << sysop.screen().dump();

    ASSERT_TRUE(door.console().send("\x1b"));
    EXPECT_EQ(door.wait_exit(), 10) << door.diagnostics();
    EXPECT_EQ(sysop.wait_exit(), 0);
}

// Local mode (-L, make run) is the sysop alone at a terminal: no node
// socket, and a door that serves node 1 keeps it.
TEST(ConsoleBoth, LocalModePublishesNoSocketAndTakesNoNodeOver) {
    e2e::TempDir tmp;
    DoorRun served;
    served.drop_file("DOOR.SYS", e2e::door_sys());
    served.env("QUORTELA_TMPDIR", tmp.path());
    served.caller_on_stdio();
    served.console_as_configured();
    ASSERT_TRUE(served.start({"-P" + served.dir().path(), "-N1"})) << served.diagnostics();
    ASSERT_TRUE(served.wait([&] { return exists(socket_of(tmp, 1)); })) << served.diagnostics();

    DoorRun local;
    local.env("QUORTELA_TMPDIR", tmp.path());
    local.std_streams_on_pty(true);
    local.console_as_configured();
    ASSERT_TRUE(local.start({"-L", "-N1"})) << local.diagnostics();
    ASSERT_TRUE(local.wait([&] { return local.console().received().find("input your name:") != std::string::npos; }))
        << local.diagnostics();
    ASSERT_TRUE(local.console().send("Jim Local\r"));
    ASSERT_TRUE(local.wait([&] { return local.console_screen().contains("Top : Jim Local"); }))
        << local.diagnostics();

    ToolRun nodes;
    ASSERT_TRUE(nodes.start({"nodes", "--json"}, tmp.path()));
    EXPECT_EQ(nodes.wait_exit(), 0);
    EXPECT_NE(nodes.output().find("\"node\": 1, \"caller\": \"John Smith\""), std::string::npos)
        << nodes.output();
    EXPECT_EQ(nodes.output().find("Jim Local"), std::string::npos) << nodes.output();
    EXPECT_FALSE(served.process().ended()) << "the local door took node 1 over";

    ASSERT_TRUE(local.console().send("\x1b"));
    EXPECT_EQ(local.wait_exit(), 10) << local.diagnostics();
    EXPECT_TRUE(exists(socket_of(tmp, 1))) << "the local door removed node 1's socket";
    served.process().signal(SIGTERM);
    EXPECT_EQ(served.wait_exit(), 1);
}

// A console directory the door refuses: a door with a terminal goes on
// with the terminal alone, and the sysop there reads why.
TEST(ConsoleBoth, WithoutItsSocketADoorKeepsItsTerminal) {
    e2e::TempDir tmp;
    const std::string unsafe = tmp.path() + "/quortela-" + std::to_string(geteuid());
    ASSERT_EQ(mkdir(unsafe.c_str(), 0700), 0);
    ASSERT_EQ(chmod(unsafe.c_str(), 0777), 0);  // anybody could put a socket there
    DoorRun door;
    door.drop_file("DOOR.SYS", e2e::door_sys());
    door.env("QUORTELA_TMPDIR", tmp.path());
    door.caller_on_socket(7);
    door.std_streams_on_pty(true);
    door.console_as_configured();
    ASSERT_TRUE(door.start({"-P" + door.dir().path(), "--line=fd:7"})) << door.diagnostics();
    ASSERT_TRUE(door.wait([&] { return bar_shown(door.console_screen()); })) << door.diagnostics();
    ASSERT_TRUE(door.wait([&] {
        const VtermScreen &s = door.console_screen();
        return (s.row_cp437(24) + s.row_cp437(25)).find("no console socket for node 1: ") != std::string::npos;
    })) << door.diagnostics();
    EXPECT_FALSE(exists(socket_of(tmp, 1)));
    ASSERT_TRUE(door.console().send("\x1b"));
    EXPECT_EQ(door.wait_exit(), 10) << door.diagnostics();
}

#else
TEST(ConsoleBothE2e, NeedsLibvterm) { GTEST_SKIP() << "libvterm is not installed"; }
#endif

// A console named on the command line is that one alone: no node socket
// beside it, and the terminal the door runs on is left as it is.
TEST(ConsoleBoth, AConsoleNamedIsThatOneAlone) {
    struct Case {
        const char *name;
        void (*choose)(DoorRun &);
    } cases[] = {
        {"a terminal", [](DoorRun &r) { r.console_on_pty(); }},
        {"socket:PATH", [](DoorRun &r) { r.console_on_socket(); }},
        {"none", [](DoorRun &) {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::TempDir tmp;
        DoorRun door;
        door.drop_file("DOOR.SYS", e2e::door_sys());
        door.env("QUORTELA_TMPDIR", tmp.path());
        door.caller_on_socket(7);
        door.std_streams_on_pty(false);
        c.choose(door);  // without a choice the harness names --console=none
        ASSERT_TRUE(door.start({"-P" + door.dir().path(), "--line=fd:7"})) << door.diagnostics();
        ASSERT_TRUE(door.wait([&] { return caller_in_chat(door); })) << door.diagnostics();
        EXPECT_FALSE(exists(socket_of(tmp, 1)));
        const std::string on_terminal = read_all(door.std_pty()->master);
        EXPECT_EQ(on_terminal.find("\x1b[?1049h"), std::string::npos) << "the door's terminal was taken";
        EXPECT_EQ(on_terminal.find("John Smith"), std::string::npos);
        door.process().signal(SIGTERM);
        EXPECT_EQ(door.wait_exit(), 1) << door.diagnostics();
    }
}

}  // namespace
