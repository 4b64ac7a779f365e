// The sysop's console on a Unix socket, for a BBS that runs doors without a
// terminal: the socket is the owner's alone, a sysop who attaches gets the
// whole screen and the keyboard, a second one is turned away, and the door
// goes on while nobody is attached.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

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

#else
TEST(ConsoleSocketE2e, NeedsLibvterm) { GTEST_SKIP() << "libvterm is not installed"; }
#endif

}  // namespace
