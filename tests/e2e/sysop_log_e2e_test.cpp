// Start-up warnings never reach the caller. A door on standard input and
// output whose standard error is the caller's line too (as most BBSes start
// such doors) sends them to the system log, tagged quortela[PID], and shows
// them on the sysop's status rows for a few seconds once the chat opens; a
// door whose standard error is its own writes them there, as always. A
// fatal start-up error still tells the caller its one line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/log_socket.h"
#include "tests/support/proc_harness.h"

namespace {

using e2e::DoorRun;

const char kBadLine[] = "unknown keyword \"SYSOPNMAE\"";

bool chat_open(DoorRun &run) {
    return run.caller_screen().row_text(12).find("Top : John Smith") != std::string::npos;
}

// A stdio door whose standard error is the caller's line, logging to a
// socket of the test's.
struct StdioDoor {
    DoorRun run;
    LogSocket log{run.dir().file("log")};

    explicit StdioDoor(const std::vector<std::string> &config) {
        run.env("QUORTELA_LOG_SOCKET", log.path());
        run.config(config);
        run.caller_on_stdio();
        run.stderr_on_caller();
    }
    std::string tag() { return "quortela[" + std::to_string(run.process().pid()) + "]: "; }
};

#if defined(QUORTELA_HAVE_VTERM)

bool on_status_rows(DoorRun &run, const std::string &text) {
    const VtermScreen &s = run.console_screen();
    return (s.row_cp437(24) + "\n" + s.row_cp437(25)).find(text) != std::string::npos;
}

TEST(SysopLog, WarningsOfAStdioDoorGoToTheLogAndTheStatusRowsNotToTheCaller) {
    StdioDoor door({"SYSOPNMAE Jane", "PageDuration 200"});
    DoorRun &run = door.run;
    run.drop_file("DOOR.SYS", e2e::door_sys());
    run.console_on_pty();
    ASSERT_TRUE(door.log.ok());
    ASSERT_TRUE(run.start({"-P" + run.dir().path()})) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] { return chat_open(run); })) << run.diagnostics();

    // Both lines in the log, each with the door's tag and where it was.
    ASSERT_TRUE(door.log.wait_for(kBadLine, e2e::kPatienceMs)) << door.log.dump();
    ASSERT_TRUE(door.log.wait_for("PageDuration", e2e::kPatienceMs)) << door.log.dump();
    for (const std::string &l : door.log.lines()) {
        EXPECT_NE(l.find(door.tag()), std::string::npos) << l;
        EXPECT_NE(l.find("QUORTELA.CFG line "), std::string::npos) << l;
    }

    // The sysop sees them on the status rows, and after a few seconds the
    // status line again.
    ASSERT_TRUE(run.wait([&] { return on_status_rows(run, kBadLine); })) << run.diagnostics();
    EXPECT_TRUE(on_status_rows(run, "PageDuration"));
    ASSERT_TRUE(run.wait([&] { return on_status_rows(run, "Time left: 45 min"); }, 20000))
        << run.diagnostics();
    EXPECT_FALSE(on_status_rows(run, kBadLine));

    ASSERT_TRUE(run.console().send("\x1b"));
    EXPECT_EQ(run.wait_exit(), 10) << run.diagnostics();
    // Not a byte of it reached the caller, before the chat or after it.
    EXPECT_EQ(run.caller_text().find("SYSOPNMAE"), std::string::npos) << run.caller_text();
    EXPECT_EQ(run.caller_text().find("quortela:"), std::string::npos) << run.caller_text();
}

// More than two: the first on the status rows, the rest counted; the log
// has every one.
TEST(SysopLog, ManyWarningsAreCountedOnTheStatusRows) {
    StdioDoor door({"BOGUS1 x", "BOGUS2 x", "BOGUS3 x", "BOGUS4 x"});
    DoorRun &run = door.run;
    run.drop_file("DOOR.SYS", e2e::door_sys());
    run.console_on_pty();
    ASSERT_TRUE(run.start({"-P" + run.dir().path()})) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] { return chat_open(run) && on_status_rows(run, "BOGUS1"); }))
        << run.diagnostics();
    EXPECT_TRUE(on_status_rows(run, "... and 3 more in the system log")) << run.diagnostics();
    // The first on the row a console of 24 rows keeps.
    EXPECT_NE(run.console_screen().row_cp437(25).find("BOGUS1"), std::string::npos) << run.diagnostics();
    ASSERT_TRUE(door.log.wait_for("BOGUS4", e2e::kPatienceMs)) << door.log.dump();
    EXPECT_EQ(door.log.lines().size(), 4u) << door.log.dump();
    ASSERT_TRUE(run.console().send("\x1b"));
    EXPECT_EQ(run.wait_exit(), 10) << run.diagnostics();
    EXPECT_EQ(run.caller_text().find("BOGUS"), std::string::npos) << run.caller_text();
}

// With -PAGE the sysop looks at the screen once the page is answered: the
// warnings wait for the chat, and the page's own rows are left alone.
TEST(SysopLog, APageKeepsTheWarningsForTheChat) {
    if (e2e::last_minute_of_day()) GTEST_SKIP() << "23:59 lies outside the paging hours 0:00 23:59";
    std::vector<std::string> config{"SYSOPNMAE Jane", "PageDuration 10"};
    for (const char *day : {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"})
        config.push_back(std::string(day) + "PagingHours 0:00 23:59");
    StdioDoor door(config);
    DoorRun &run = door.run;
    run.drop_file("DOOR.SYS", e2e::door_sys());
    run.console_on_pty();
    ASSERT_TRUE(run.start({"-P" + run.dir().path(), "-PAGE"})) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] { return run.caller_screen().contains("Why ya wanna chat?"); }))
        << run.diagnostics();
    ASSERT_TRUE(run.caller().send("need a hand\r"));
    ASSERT_TRUE(run.wait([&] { return run.console_screen().contains("press [C] to chat"); }))
        << run.diagnostics();
    EXPECT_TRUE(door.log.wait_for(kBadLine, e2e::kPatienceMs)) << door.log.dump();
    EXPECT_FALSE(on_status_rows(run, kBadLine)) << run.diagnostics();

    ASSERT_TRUE(run.console().send("c"));
    ASSERT_TRUE(run.wait([&] { return chat_open(run) && on_status_rows(run, kBadLine); }))
        << run.diagnostics();
    ASSERT_TRUE(run.console().send("\x1b"));
    EXPECT_EQ(run.wait_exit(), 10) << run.diagnostics();
    EXPECT_EQ(run.caller_text().find("SYSOPNMAE"), std::string::npos) << run.caller_text();
}

#else
TEST(SysopLogE2e, NeedsLibvterm) { GTEST_SKIP() << "libvterm is not installed"; }
#endif

// Standard error of the door's own (a BBS's log file, the sysop's shell):
// the warning is there, as it always was, and not in the system log.
TEST(SysopLog, AnOwnStandardErrorKeepsTheWarnings) {
    DoorRun run;
    LogSocket log(run.dir().file("log"));
    run.env("QUORTELA_LOG_SOCKET", log.path());
    run.config({"SYSOPNMAE Jane"});
    run.drop_file("DOOR.SYS", e2e::door_sys());
    run.caller_on_stdio();
    run.console_on_pty();
    ASSERT_TRUE(run.start({"-P" + run.dir().path()})) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] { return chat_open(run); })) << run.diagnostics();
    EXPECT_NE(run.stderr_text().find(std::string("quortela: ") + run.config_path() + " line 3: " + kBadLine),
              std::string::npos)
        << run.stderr_text();
    run.process().signal(SIGTERM);
    EXPECT_EQ(run.wait_exit(), 1) << run.diagnostics();
    EXPECT_TRUE(log.lines(200).empty()) << log.dump();
}

// A fatal start-up error: the caller gets its one specified line; what was
// tried and the fix, and the warnings before it, go to the log.
TEST(SysopLog, AFatalErrorKeepsItsLineForTheCallerAndLogsTheRest) {
    StdioDoor door({"SYSOPNMAE Jane"});
    DoorRun &run = door.run;
    run.console_as_configured();
    ASSERT_TRUE(run.start({"-P" + run.dir().file("nowhere")})) << run.diagnostics();
    EXPECT_EQ(run.wait_exit(), 0) << run.diagnostics();
    std::string said = run.caller_text();
    std::erase(said, '\r');  // the pty turns the line end into CR LF itself
    EXPECT_EQ(said, "Critical Error [door kit]: Unable to read door information (drop) file.\n");
    ASSERT_TRUE(door.log.wait_for("no drop file with a caller's name in", e2e::kPatienceMs))
        << door.log.dump();
    EXPECT_TRUE(door.log.wait_for(kBadLine, 0)) << door.log.dump();
}

}  // namespace
