// The ways a call ends, on the built door: the caller's carrier lost in the
// chat, at the page's prompt and while the page rings; the caller's time used
// up and no key for too long, whose last notice the caller gets to read; the
// sysop's hang-up, lock-out and drop-to-BBS keys; and the sysop's shell,
// during which the caller sees a notice window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "term/screen.h"
#include "tests/support/proc_harness.h"

namespace {

using e2e::DoorRun;

#if defined(QUORTELA_HAVE_VTERM)

const char kDown[] = "\x1b[B";
const char kEscape[] = "\x1b";

// Paging allowed all day on every weekday, one ring cycle.
std::vector<std::string> paging_config() {
    std::vector<std::string> lines;
    for (const char *day : {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"})
        lines.push_back(std::string(day) + "PagingHours 0:00 23:59");
    lines.push_back("PageDuration 1");
    return lines;
}

bool in_chat(DoorRun &run) {
    return run.caller_screen().row_text(12).find("Top : John Smith") != std::string::npos &&
           run.console_screen().row_cp437(12).find("Top : John Smith") != std::string::npos;
}

bool console_shows(DoorRun &run, const std::string &text) { return run.console_screen().contains(text); }

// A caller on an inherited socket with the fixture's DOOR.SYS (COM1) and
// the console on a terminal.
void socket_caller(DoorRun &run, const std::string &door_sys, const std::vector<std::string> &config = {}) {
    run.drop_file("DOOR.SYS", door_sys);
    run.config(config);
    run.caller_on_socket(7);
    run.console_on_pty();
}

// The DOOR.SYS with `minutes` left written back.
std::string with_minutes(const std::string &door_sys, int minutes) {
    return e2e::with_line(e2e::with_line(door_sys, 18, std::to_string(minutes * 60)), 19,
                          std::to_string(minutes));
}

// --- carrier lost -----------------------------------------------------------

enum class Where { InChat, AtPagePrompt, WhileRinging };

struct CarrierCase {
    const char *name;
    Where where;
};

class CarrierLost : public ::testing::TestWithParam<CarrierCase> {};

TEST_P(CarrierLost, EndsWithErrorlevel1AndTheTimeWrittenBack) {
    const Where where = GetParam().where;
    if (where != Where::InChat && e2e::last_minute_of_day())
        GTEST_SKIP() << "23:59 lies outside the paging hours 0:00 23:59";
    DoorRun run;
    const std::string original = e2e::door_sys();
    socket_caller(run, original, paging_config());
    std::vector<std::string> args = {"-P" + run.dir().path(), "--line=fd:7"};
    if (where != Where::InChat) args.push_back("-PAGE");
    ASSERT_TRUE(run.start(args)) << run.diagnostics();

    if (where == Where::InChat) {
        ASSERT_TRUE(run.wait([&] { return in_chat(run); })) << run.diagnostics();
    } else {
        ASSERT_TRUE(run.wait([&] { return run.caller_screen().contains("Why ya wanna chat?"); }))
            << run.diagnostics();
    }
    // The sysop takes a minute, so that the written-back file differs.
    ASSERT_TRUE(run.console().send(kDown));
    ASSERT_TRUE(run.wait([&] { return console_shows(run, "Time left: 44 min"); })) << run.diagnostics();
    if (where == Where::WhileRinging) {
        ASSERT_TRUE(run.caller().send("let me in\r"));
        ASSERT_TRUE(run.wait([&] { return run.caller_screen().contains("<*>"); })) << run.diagnostics();
    }
    run.caller().close();

    EXPECT_EQ(run.wait_exit(), 1) << run.diagnostics();
    EXPECT_EQ(run.dir().read("DOOR.SYS"), with_minutes(original, 44));
}

INSTANTIATE_TEST_SUITE_P(
    Where, CarrierLost,
    ::testing::Values(CarrierCase{"InTheChat", Where::InChat},
                      CarrierCase{"AtThePagePrompt", Where::AtPagePrompt},
                      CarrierCase{"WhileThePageRings", Where::WhileRinging}),
    [](const ::testing::TestParamInfo<CarrierCase> &info) { return std::string(info.param.name); });

// --- time and inactivity ----------------------------------------------------

const char kTimeUp[] = " Your time for this call is used up. Returning you to the BBS.";
const char kNoKey[] = " No key for too long: ending the call.";

// The words that end the call are on the caller's screen when the door has
// ended, for a reader that reads only while the door runs (a BBS that
// redraws its menu the moment the door is gone).
bool notice_shown(DoorRun &run, const char *text) { return run.caller_screen().row_text(24) == text; }

// One minute left: the caller is warned; the sysop's Down arrow takes that
// minute and the call ends as used up.
TEST(TimeLimit, UsedUpEndsWithErrorlevel3) {
    DoorRun run;
    const std::string original = e2e::door_sys("COM1:", 1);
    socket_caller(run, original);
    ASSERT_TRUE(run.start({"-P" + run.dir().path(), "--line=fd:7"})) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] { return in_chat(run); })) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] { return run.caller_text().find("only 1 minute left") != std::string::npos; }))
        << run.diagnostics();

    ASSERT_TRUE(run.console().send(kDown));
    EXPECT_EQ(run.wait_exit_reading_while_running(), 3) << run.diagnostics();
    EXPECT_NE(run.caller_text().find("Your time for this call is used up."), std::string::npos);
    EXPECT_TRUE(notice_shown(run, kTimeUp)) << run.diagnostics();
    EXPECT_EQ(run.dir().read("DOOR.SYS"), with_minutes(original, 0));
}

TEST(Inactivity, NoKeyForThreeSecondsEndsWithErrorlevel4) {
    DoorRun run;
    socket_caller(run, e2e::door_sys(), {"InactivityTimeout 3"});
    ASSERT_TRUE(run.start({"-P" + run.dir().path(), "--line=fd:7"})) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] { return in_chat(run); })) << run.diagnostics();

    EXPECT_EQ(run.wait_exit_reading_while_running(), 4) << run.diagnostics();
    const std::string said = run.caller_text();
    size_t warned = said.find("Are you still there?");
    EXPECT_NE(warned, std::string::npos);
    EXPECT_NE(said.find("No key for too long", warned == std::string::npos ? 0 : warned), std::string::npos);
    EXPECT_TRUE(notice_shown(run, kNoKey)) << run.diagnostics();
    // The hang-up came after the notice: the line ends once all is read.
    run.caller().drain();
    EXPECT_TRUE(run.caller().ended()) << "the caller's line is still up";
}

// The same on the other lines a BBS hands over: a terminal on standard input
// and output (which cannot tell what its reader has taken) and a telnet
// caller over TCP.
enum class NoticeLine { Stdio, Listen };

struct NoticeCase {
    const char *name;
    NoticeLine line;
    bool time_up;  // else no key for too long
};

class LastNotice : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(LastNotice, IsOnTheCallersScreenWhenTheDoorEnds) {
    const NoticeCase &c = GetParam();
    DoorRun run;
    run.drop_file("DOOR.SYS", e2e::door_sys("COM1:", c.time_up ? 1 : 45));
    run.config(c.time_up ? std::vector<std::string>{} : std::vector<std::string>{"InactivityTimeout 3"});
    if (c.line == NoticeLine::Stdio) run.caller_on_stdio();
    else run.caller_by_listen();
    run.console_on_pty();
    ASSERT_TRUE(run.start({"-P" + run.dir().path()})) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] { return in_chat(run); })) << run.diagnostics();
    if (c.time_up) {
        ASSERT_TRUE(run.wait([&] { return run.caller_text().find("only 1 minute left") != std::string::npos; }))
            << run.diagnostics();
        ASSERT_TRUE(run.console().send(kDown));
    }
    EXPECT_EQ(run.wait_exit_reading_while_running(), c.time_up ? 3 : 4) << run.diagnostics();
    EXPECT_TRUE(notice_shown(run, c.time_up ? kTimeUp : kNoKey)) << run.diagnostics();
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LastNotice,
    ::testing::Values(NoticeCase{"TimeUpOnStdio", NoticeLine::Stdio, true},
                      NoticeCase{"NoKeyOnStdio", NoticeLine::Stdio, false},
                      NoticeCase{"TimeUpOverTelnet", NoticeLine::Listen, true}),
    [](const ::testing::TestParamInfo<NoticeCase> &info) { return std::string(info.param.name); });

// On a socket the door sees what its reader has not taken yet: a reader away
// for longer than the pause still finds the notice when it comes back.
TEST(LastNotice, WaitsForAReaderSlowToTakeIt) {
    DoorRun run;
    socket_caller(run, e2e::door_sys("COM1:", 1));
    ASSERT_TRUE(run.start({"-P" + run.dir().path(), "--line=fd:7"})) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] { return in_chat(run); })) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] { return run.caller_text().find("only 1 minute left") != std::string::npos; }))
        << run.diagnostics();

    run.pause_caller(true);
    ASSERT_TRUE(run.console().send(kDown));
    run.wait([] { return false; }, 3000);
    EXPECT_FALSE(run.process().ended()) << "the door ended with its notice unread";
    run.pause_caller(false);
    EXPECT_EQ(run.wait_exit_reading_while_running(), 3) << run.diagnostics();
    EXPECT_TRUE(notice_shown(run, kTimeUp)) << run.diagnostics();
}

// --- the sysop's keys -------------------------------------------------------

struct SysopKeyCase {
    const char *name;
    const char *keys;
    int errorlevel;
    const char *security_back;  // DOOR.SYS line 15 afterwards
};

class SysopKey : public ::testing::TestWithParam<SysopKeyCase> {};

TEST_P(SysopKey, EndsTheCallWithItsErrorlevel) {
    const SysopKeyCase &c = GetParam();
    DoorRun run;
    const std::string original = e2e::door_sys();
    socket_caller(run, original);
    ASSERT_TRUE(run.start({"-P" + run.dir().path(), "--line=fd:7"})) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] { return in_chat(run); })) << run.diagnostics();
    ASSERT_TRUE(run.console().send(kDown));
    ASSERT_TRUE(run.wait([&] { return console_shows(run, "Time left: 44 min"); })) << run.diagnostics();

    ASSERT_TRUE(run.console().send(c.keys));
    EXPECT_EQ(run.wait_exit(), c.errorlevel) << run.diagnostics();
    EXPECT_TRUE(run.caller().ended());
    EXPECT_EQ(run.dir().read("DOOR.SYS"), e2e::with_line(with_minutes(original, 44), 15, c.security_back));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SysopKey,
    ::testing::Values(SysopKeyCase{"AltHHangsUp", "\x1bh", 2, "50"},
                      SysopKeyCase{"AltLLocksOut", "\x1bl", 2, "0"},
                      SysopKeyCase{"AltDDropsToTheBbs", "\x1b" "d", 5, "50"}),
    [](const ::testing::TestParamInfo<SysopKeyCase> &info) { return std::string(info.param.name); });

// A drop file that cannot be written back is reported on standard error and
// on the sysop's screen; the errorlevel stays the lock-out's own, and the
// sysop learns that the caller's new security level did not reach the BBS.
TEST(WriteBackFailure, IsReportedAndTheLockOutKeepsItsErrorlevel) {
    DoorRun run;
    socket_caller(run, e2e::door_sys());
    ASSERT_TRUE(run.start({"-P" + run.dir().path(), "--line=fd:7"})) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] { return in_chat(run); })) << run.diagnostics();
    const std::string theirs = e2e::with_line(e2e::door_sys(), 19, "12");
    run.dir().write("DOOR.SYS", theirs);   // the BBS rewrote it meanwhile

    ASSERT_TRUE(run.console().send("\x1bl"));
    EXPECT_EQ(run.wait_exit(), 2) << run.diagnostics();
    EXPECT_EQ(run.dir().read("DOOR.SYS"), theirs);
    const std::string not_updated = "DOOR.SYS not updated: changed by another program since the door started";
    const std::string not_saved = "Security level 0 of John Smith was not saved: set it on the BBS";
    EXPECT_NE(run.stderr_text().find(not_updated + "\n" + not_saved + "\n"), std::string::npos)
        << run.stderr_text();
    EXPECT_NE(run.console().received().find(not_updated), std::string::npos) << run.diagnostics();
    EXPECT_NE(run.console().received().find(not_saved), std::string::npos) << run.diagnostics();
}

// Alt-J runs COMSPEC on the sysop's terminal. While it runs the caller sees
// the notice window over the chat; afterwards the chat comes back as it was
// on both screens and goes on.
TEST(SysopShell, CallerSeesTheNoticeWindowWhileTheShellRuns) {
    DoorRun run;
    socket_caller(run, e2e::door_sys());
    const std::string ran = run.dir().file("shell-ran"), go = run.dir().file("shell-go");
    run.dir().write("shell.sh",
                    "#!/bin/sh\n"
                    "echo started > " + ran + "\n"
                    "i=0\n"
                    "while [ ! -e " + go + " ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n",
                    true);
    run.env("COMSPEC", run.dir().file("shell.sh"));
    ASSERT_TRUE(run.start({"-P" + run.dir().path(), "--line=fd:7"})) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] { return in_chat(run); })) << run.diagnostics();

    // Text under the window: the caller's row 10, the sysop's row 13.
    const std::string sysop_row(70, 'x');
    std::string caller_rows;
    for (int r = 1; r <= 9; ++r) caller_rows += "\r";
    caller_rows += std::string(70, 'o');
    ASSERT_TRUE(run.caller().send(caller_rows));
    ASSERT_TRUE(run.wait([&] { return run.console_screen().row_cp437(10) == std::string(70, 'o'); }))
        << run.diagnostics();
    ASSERT_TRUE(run.console().send(sysop_row));
    ASSERT_TRUE(run.wait([&] { return run.caller_screen().row_text(13) == sysop_row; })) << run.diagnostics();
    const std::string bar = run.caller_screen().row_text(12);

    ASSERT_TRUE(run.console().send("\x1bj"));
    ASSERT_TRUE(run.wait([&] {
        CallerScreen s = run.caller_screen();
        return s.row_text(11).find("The Sysop has shelled to DOS") != std::string::npos &&
               s.row_text(13).find("He/She will return in a few moments...") != std::string::npos;
    })) << run.diagnostics();
    {
        CallerScreen s = run.caller_screen();
        EXPECT_NE(s.row_text(9).find(" DOS Shell "), std::string::npos) << s.row_text(9);
        EXPECT_EQ(s.row_text(11).find("The Sysop has shelled to DOS"), 25u);
        EXPECT_EQ(s.at(11, 26).attr, 0x1B);
        // The kit's own texts around a shell are not shown in the chat.
        EXPECT_EQ(run.caller_text().find("Please wait a moment"), std::string::npos);
    }
    ASSERT_TRUE(run.wait([&] { return run.dir().exists("shell-ran"); })) << "the shell did not run";
    // The sysop is told how to get back.
    ASSERT_TRUE(run.wait([&] { return run.console_screen().contains("Type exit to return to the chat."); }))
        << run.diagnostics();
    // What the caller types meanwhile waits for the chat.
    ASSERT_TRUE(run.caller().send("abc"));

    run.dir().write("shell-go", "");
    ASSERT_TRUE(run.wait([&] {
        CallerScreen s = run.caller_screen();
        return s.row_text(13) == sysop_row && s.row_text(10) == std::string(70, 'o') + "abc" &&
               s.row_text(12) == bar && s.row_text(11).empty() && s.row_text(9).empty();
    })) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] {
        return run.console_screen().row_cp437(13) == sysop_row &&
               run.console_screen().row_cp437(11).empty();
    })) << run.diagnostics();

    // Typing goes on where the sysop stopped.
    ASSERT_TRUE(run.console().send("!"));
    ASSERT_TRUE(run.wait([&] { return run.caller_screen().row_text(13) == sysop_row + "!"; }))
        << run.diagnostics();
    ASSERT_TRUE(run.console().send(kEscape));
    EXPECT_EQ(run.wait_exit(), 10) << run.diagnostics();
}

// The shell does not hold the node: a caller who hangs up or a BBS that
// ends the door ends the shell with whatever it started in its group, and
// the call as anywhere else; a door killed outright takes the shell with it.
enum class Interruption { CallerHangsUp, Sigterm, Sighup, DoorKilled };

struct ShellCase {
    const char *name;
    Interruption how;
};

class ShellInterrupted : public ::testing::TestWithParam<ShellCase> {};

// Ended: no such process, or a zombie left for init to reap.
bool process_gone(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size()) return kill(pid, 0) != 0;
    return stat[paren + 2] == 'Z' || stat[paren + 2] == 'X';
}

// A killed process goes once the system gets to it; kPatienceMs at most.
bool ends_soon(pid_t pid) {
    for (int waited = 0; waited < e2e::kPatienceMs; waited += 10) {
        if (process_gone(pid)) return true;
        usleep(10000);
    }
    return false;
}

TEST_P(ShellInterrupted, EndsTheShellsGroup) {
    const ShellCase &c = GetParam();
    DoorRun run;
    const std::string original = e2e::door_sys();
    socket_caller(run, original);
    const std::string pids = run.dir().file("shell.pids"), self_ended = run.dir().file("self-ended");
    run.dir().write("shell.sh",
                    "#!/bin/sh\n"
                    "sleep 60 &\n"
                    "echo $$ $! > " + pids + ".new && mv " + pids + ".new " + pids + "\n"
                    "i=0; while [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                    "echo > " + self_ended + "\n",
                    true);
    run.env("COMSPEC", run.dir().file("shell.sh"));
    ASSERT_TRUE(run.start({"-P" + run.dir().path(), "--line=fd:7"})) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] { return in_chat(run); })) << run.diagnostics();
    ASSERT_TRUE(run.console().send(kDown));   // one minute less, for the write-back
    ASSERT_TRUE(run.wait([&] { return console_shows(run, "Time left: 44 min"); })) << run.diagnostics();
    ASSERT_TRUE(run.console().send("\x1bj"));
    ASSERT_TRUE(run.wait([&] { return run.dir().exists("shell.pids"); })) << run.diagnostics();
    pid_t shell = 0, job = 0;
    {
        std::istringstream in(run.dir().read("shell.pids"));
        in >> shell >> job;
    }
    ASSERT_GT(shell, 0);
    ASSERT_GT(job, 0);

    switch (c.how) {
    case Interruption::CallerHangsUp: run.caller().close(); break;
    case Interruption::Sigterm: run.process().signal(SIGTERM); break;
    case Interruption::Sighup: run.process().signal(SIGHUP); break;
    case Interruption::DoorKilled: run.process().kill_now(); break;
    }
    const int status = run.wait_exit();
    EXPECT_EQ(status, c.how == Interruption::DoorKilled ? 1000 + SIGKILL : 1) << run.diagnostics();
    EXPECT_TRUE(ends_soon(shell)) << "the shell outlived the door";
    EXPECT_FALSE(run.dir().exists("self-ended")) << "the door waited for the shell";
    if (c.how != Interruption::DoorKilled) {
        // The door itself ended the shell's group, with the job in it.
        EXPECT_TRUE(ends_soon(job)) << "the shell's job outlived the door";
        EXPECT_EQ(run.dir().read("DOOR.SYS"), with_minutes(original, 44));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ShellInterrupted,
    ::testing::Values(ShellCase{"CallerHangsUp", Interruption::CallerHangsUp},
                      ShellCase{"Sigterm", Interruption::Sigterm}, ShellCase{"Sighup", Interruption::Sighup},
                      ShellCase{"DoorKilled", Interruption::DoorKilled}),
    [](const ::testing::TestParamInfo<ShellCase> &info) { return std::string(info.param.name); });

// Every signal that ends the door from outside ends it as SIGTERM does, in
// the chat and with the sysop in a shell, on a terminal console: the
// console's mode and its own screen back, the shell's group ended, the chat
// log's end line naming the signal, the minutes written back.
struct SignalCase {
    int sig;
    bool in_shell;
};

class EndingSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EndingSignal, EndsTheDoorAsSigtermDoes) {
    const SignalCase &c = GetParam();
    DoorRun run;
    const std::string original = e2e::door_sys();
    socket_caller(run, original, {"ChatLog chat.log"});
    const std::string pids = run.dir().file("shell.pids");
    run.dir().write("shell.sh",
                    "#!/bin/sh\n"
                    "sleep 60 &\n"
                    "echo $$ $! > " + pids + ".new && mv " + pids + ".new " + pids + "\n"
                    "sleep 60\n",
                    true);
    run.env("COMSPEC", run.dir().file("shell.sh"));
    ASSERT_TRUE(run.start({"-P" + run.dir().path(), "--line=fd:7"})) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] { return in_chat(run); })) << run.diagnostics();
    ASSERT_TRUE(run.caller().send("Hello sysop\r"));
    ASSERT_TRUE(run.wait([&] { return run.dir().read("chat.log").find("Hello sysop") != std::string::npos; }))
        << run.diagnostics();
    ASSERT_TRUE(run.console().send(kDown));
    ASSERT_TRUE(run.wait([&] { return console_shows(run, "Time left: 44 min"); })) << run.diagnostics();
    pid_t shell = 0, job = 0;
    if (c.in_shell) {
        ASSERT_TRUE(run.console().send("\x1bj"));
        ASSERT_TRUE(run.wait([&] { return run.dir().exists("shell.pids"); })) << run.diagnostics();
        std::istringstream in(run.dir().read("shell.pids"));
        in >> shell >> job;
        ASSERT_GT(shell, 0);
        ASSERT_GT(job, 0);
    } else {
        ASSERT_FALSE(e2e::same_mode(run.console_pty()->mode(), run.console_pty()->before));
    }
    run.process().signal(c.sig);
    EXPECT_EQ(run.wait_exit(), 1) << run.diagnostics();

    EXPECT_TRUE(e2e::same_mode(run.console_pty()->mode(), run.console_pty()->before));
    const std::string &console = run.console().received();
    const size_t left = console.rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos) << "the console's own screen is not given back";
    EXPECT_TRUE(console.rfind("\x1b[?1049h") == std::string::npos || console.rfind("\x1b[?1049h") < left);
    if (c.in_shell) {
        EXPECT_TRUE(ends_soon(shell)) << "the shell outlived the door";
        EXPECT_TRUE(ends_soon(job)) << "the shell's job outlived the door";
    }
    const std::string log = run.dir().read("chat.log");
    const std::string end = std::string("Chat ended: the door was stopped (") + strsignal(c.sig) + ")\n";
    ASSERT_GE(log.size(), end.size());
    EXPECT_EQ(log.substr(log.size() - end.size()), end) << log;
    EXPECT_EQ(run.dir().read("DOOR.SYS"), with_minutes(original, 44));
}

std::vector<SignalCase> ending_signal_cases() {
    std::vector<SignalCase> out;
    for (bool in_shell : {false, true})
        for (int sig : {SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM})
            out.push_back({sig, in_shell});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, ::testing::ValuesIn(ending_signal_cases()),
                         [](const ::testing::TestParamInfo<SignalCase> &info) {
                             std::string name = sigabbrev_np(info.param.sig);
                             return name + (info.param.in_shell ? "InTheShell" : "InTheChat");
                         });

#else
TEST(ExitPathsE2e, NeedsLibvterm) { GTEST_SKIP() << "libvterm is not installed"; }
#endif

}  // namespace
