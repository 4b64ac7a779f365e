// The sysop's tools against doors run as a BBS runs them, without a
// terminal: `quortela attach` in a terminal of its own joins the chat and
// leaves the terminal as it found it, a newer attach takes the console over,
// `quortela nodes` lists the doors, `quortela watch` takes a page, and the
// shell key runs the sysop's shell through the attached terminal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <regex>

#include <string>
#include <vector>

#include "tests/support/proc_harness.h"

namespace {

using e2e::DoorRun;
using e2e::ToolRun;

#if defined(QUORTELA_HAVE_VTERM)

const char kBar[] = "Top : John Smith  Bottom : Jane Doe";

// A door of node `node` with the caller on stdio and no console named; its
// console directory in `tmpdir`.
bool start_door(DoorRun &run, const std::string &tmpdir, int node,
                const std::vector<std::string> &config = {},
                const std::vector<std::string> &extra = {},
                const std::string &caller = "John Smith") {
    run.drop_file("DOOR.SYS", e2e::with_line(e2e::door_sys(), 10, caller));
    run.config(config);
    run.env("QUORTELA_TMPDIR", tmpdir);
    run.caller_on_stdio();
    run.console_as_configured();
    std::vector<std::string> args = {"-P" + run.dir().path(), "-N" + std::to_string(node)};
    args.insert(args.end(), extra.begin(), extra.end());
    return run.start(args);
}

std::string socket_of(const e2e::TempDir &tmp, int node);

// The door's socket is there (it is named only once it listens).
bool socket_up(DoorRun &run, const e2e::TempDir &tmp, int node) {
    return run.wait([&] { return access(socket_of(tmp, node).c_str(), F_OK) == 0; });
}

bool bar_shown(const VtermScreen &s) { return s.row_cp437(12).find(kBar) != std::string::npos; }

// Paging allowed all day, every day, with a long page.
std::vector<std::string> paging_all_day() {
    std::vector<std::string> config = {"PageDuration 100"};
    for (const char *day : {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"})
        config.push_back(std::string(day) + "PagingHours 0:00 23:59");
    return config;
}

// The caller of a -PAGE door gives `reason` at the prompt.
bool give_reason(DoorRun &door, const std::string &reason) {
    return door.wait([&] { return door.caller_text().find("Why ya wanna chat?") != std::string::npos; }) &&
           door.caller().send(reason + "\r");
}

// `quortela watch` started and waiting.
bool watch_waiting(ToolRun &watch, const e2e::TempDir &tmp) {
    return watch.start({"watch"}, tmp.path()) &&
           watch.wait([&] { return watch.output().find("Waiting for a page") != std::string::npos; });
}

std::string socket_of(const e2e::TempDir &tmp, int node) {
    return tmp.path() + "/quortela-" + std::to_string(geteuid()) + "/node" + std::to_string(node) +
           ".sock";
}

TEST(SysopTools, AttachJoinsTheChatAndDetachLeavesTheTerminalAsFound) {
    e2e::TempDir tmp;
    DoorRun door;
    ASSERT_TRUE(start_door(door, tmp.path(), 1)) << door.diagnostics();
    ASSERT_TRUE(door.wait([&] { return door.caller_screen().row_text(12).find("Top : John Smith") !=
                                       std::string::npos; }))
        << door.diagnostics();

    ToolRun sysop;
    ASSERT_TRUE(sysop.start({"attach", "1"}, tmp.path()));
    ASSERT_TRUE(sysop.wait([&] { return bar_shown(sysop.screen()); }, {&door.caller()}))
        << sysop.screen().dump() << door.diagnostics();
    EXPECT_FALSE(e2e::same_mode(sysop.pty().mode(), sysop.pty().before)) << "not in raw mode";

    ASSERT_TRUE(sysop.terminal().send("hello"));
    ASSERT_TRUE(door.wait([&] { return door.caller_screen().row_text(13) == "hello"; }))
        << door.diagnostics();
    ASSERT_TRUE(door.caller().send("hi there"));
    ASSERT_TRUE(sysop.wait([&] { return sysop.screen().row_cp437(1) == "hi there"; }, {&door.caller()}))
        << sysop.screen().dump();

    ASSERT_TRUE(sysop.terminal().send("\x1d"));  // Ctrl-]
    EXPECT_EQ(sysop.wait_exit(), 0) << sysop.output();
    EXPECT_TRUE(e2e::same_mode(sysop.pty().mode(), sysop.pty().before));
    const std::string &out = sysop.output();
    size_t leave = out.rfind("\x1b[?1049l");
    ASSERT_NE(leave, std::string::npos) << "the terminal's own screen is not given back";
    EXPECT_LT(out.rfind("\x1b[0m"), leave);
    // Whatever the chat or a shell left set: scrolling, cursor keys, keypad,
    // and the cursor on the last row for a terminal without a second screen.
    size_t last_frame = out.rfind("Jane Doe");
    for (const char *reset : {"\x1b[r", "\x1b[?1l", "\x1b>", "\x1b[999;1H"}) {
        size_t at = out.rfind(reset);
        EXPECT_TRUE(at != std::string::npos && at > last_frame && at < leave) << "missing " << reset + 1;
    }
    EXPECT_NE(out.find("Detached", leave), std::string::npos);
    EXPECT_FALSE(door.process().ended()) << "detaching ended the door";

    // The door goes on and ends as the chat does.
    ToolRun again;
    ASSERT_TRUE(again.start({"attach"}, tmp.path()));  // the only live door
    ASSERT_TRUE(again.wait([&] { return bar_shown(again.screen()); }, {&door.caller()}))
        << again.screen().dump();
    ASSERT_TRUE(again.terminal().send("\x1b"));
    EXPECT_EQ(door.wait_exit(), 10) << door.diagnostics();
    EXPECT_EQ(again.wait_exit(), 0);
    EXPECT_TRUE(e2e::same_mode(again.pty().mode(), again.pty().before));
}

TEST(SysopTools, ANewerAttachTakesTheConsoleOver) {
    e2e::TempDir tmp;
    DoorRun door;
    ASSERT_TRUE(start_door(door, tmp.path(), 2)) << door.diagnostics();
    ASSERT_TRUE(socket_up(door, tmp, 2)) << door.diagnostics();
    ToolRun first, second;
    ASSERT_TRUE(first.start({"attach", "2"}, tmp.path()));
    ASSERT_TRUE(first.wait([&] { return bar_shown(first.screen()); }, {&door.caller()}))
        << door.diagnostics();
    ASSERT_TRUE(second.start({"attach", socket_of(tmp, 2)}, tmp.path()));
    ASSERT_TRUE(second.wait([&] { return bar_shown(second.screen()); }, {&door.caller()}));
    EXPECT_EQ(first.wait_exit(), 0);
    EXPECT_NE(first.output().find("taken over by another sysop session"), std::string::npos)
        << first.output();
    EXPECT_TRUE(e2e::same_mode(first.pty().mode(), first.pty().before));
    // The newer one has the keyboard.
    ASSERT_TRUE(second.terminal().send("mine"));
    ASSERT_TRUE(door.wait([&] { return door.caller_screen().row_text(13) == "mine"; }))
        << door.diagnostics();
}

// The caller's minutes left as `quortela nodes --json` tells them, -1 when
// it does not.
int minutes_left(const e2e::TempDir &tmp, int node) {
    ToolRun nodes;
    if (!nodes.start({"nodes", "--json"}, tmp.path()) || nodes.wait_exit() != 0) return -1;
    std::smatch m;
    std::string out = nodes.output();
    std::regex row("\"node\": " + std::to_string(node) + ", [^}]*\"minutes_left\": ([0-9]+)");
    return std::regex_search(out, m, row) ? std::stoi(m[1]) : -1;
}

// The sysop's keys as a real terminal sends them (libvterm's keyboard)
// reach the door through the attach: text, Backspace as DEL, UTF-8, and the
// cursor keys that give and take the caller's minutes.
TEST(SysopTools, TheSysopsTerminalKeysWorkThroughTheAttach) {
    using K = VtermScreen::Key;
    e2e::TempDir tmp;
    DoorRun door;
    ASSERT_TRUE(start_door(door, tmp.path(), 1)) << door.diagnostics();
    ASSERT_TRUE(socket_up(door, tmp, 1)) << door.diagnostics();
    ToolRun sysop;
    ASSERT_TRUE(sysop.start({"attach", "1"}, tmp.path()));
    ASSERT_TRUE(sysop.wait([&] { return bar_shown(sysop.screen()); }, {&door.caller()}));
    const int before = minutes_left(tmp, 1);
    ASSERT_GT(before, 0);

    VtermScreen keyboard;
    struct Step {
        std::string keys;
        int minutes;            // the caller's minutes left after it, from `before`
        const char *sysop_row;  // the sysop's row 13 on the caller's screen
    };
    const Step steps[] = {
        {keyboard.type("typo") + keyboard.press(K::Backspace) + keyboard.press(K::Backspace), 0, "ty"},
        {keyboard.type("p\u00e9"), 0, "typ\x82"},  // UTF-8 from the sysop, CP437 to the caller
        {keyboard.press(K::Up) + keyboard.press(K::Up), 2, "typ\x82"},
        {keyboard.press(K::Down), 1, "typ\x82"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.sysop_row);
        ASSERT_TRUE(sysop.terminal().send(step.keys));
        EXPECT_TRUE(door.wait([&] { return door.caller_screen().row_text(13) == step.sysop_row; }))
            << door.diagnostics();
        EXPECT_TRUE(door.wait([&] { return minutes_left(tmp, 1) == before + step.minutes; }))
            << minutes_left(tmp, 1);
    }
}

// A sysop whose ssh session hangs up, or whose attach is killed by any
// signal that ends it, gets the terminal back as it was found, and the door
// goes on.
TEST(SysopTools, HangUpAndTermLeaveTheTerminalAsFound) {
    e2e::TempDir tmp;
    DoorRun door;
    ASSERT_TRUE(start_door(door, tmp.path(), 1)) << door.diagnostics();
    ASSERT_TRUE(socket_up(door, tmp, 1)) << door.diagnostics();
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
                    SIGVTALRM}) {
        SCOPED_TRACE(strsignal(sig));
        ToolRun sysop;
        ASSERT_TRUE(sysop.start({"attach", "1"}, tmp.path()));
        ASSERT_TRUE(sysop.wait([&] { return bar_shown(sysop.screen()); }, {&door.caller()}))
            << sysop.screen().dump() << door.diagnostics();
        ASSERT_FALSE(e2e::same_mode(sysop.pty().mode(), sysop.pty().before));
        sysop.process().signal(sig);
        EXPECT_EQ(sysop.wait_exit(), 1) << sysop.output();
        EXPECT_TRUE(e2e::same_mode(sysop.pty().mode(), sysop.pty().before));
        const std::string &out = sysop.output();
        size_t bar = out.rfind("Top :");
        size_t leave = out.rfind("\x1b[?1049l");
        ASSERT_NE(leave, std::string::npos) << "the terminal's own screen is not given back";
        EXPECT_GT(leave, bar);
        EXPECT_FALSE(door.process().ended()) << door.diagnostics();
    }
}

// `quortela attach 1 | tee log` with tee gone: the next screen bytes meet a
// pipe nobody reads (SIGPIPE), and the terminal the keys came from still
// gets its mode and its own screen back.
TEST(SysopTools, AnAttachIntoABrokenPipeLeavesTheTerminalAsFound) {
    e2e::TempDir tmp;
    DoorRun door;
    ASSERT_TRUE(start_door(door, tmp.path(), 1)) << door.diagnostics();
    ASSERT_TRUE(socket_up(door, tmp, 1)) << door.diagnostics();
    int tee[2];
    ASSERT_EQ(pipe(tee), 0);
    ToolRun sysop;
    ASSERT_TRUE(sysop.start({"attach", "1"}, tmp.path(), {}, tee[1]));
    close(tee[1]);
    e2e::Endpoint log(tee[0]);
    ASSERT_TRUE(sysop.wait([&] { return log.received().find("Top :") != std::string::npos; },
                           {&door.caller(), &log}))
        << log.received() << door.diagnostics();
    ASSERT_FALSE(e2e::same_mode(sysop.pty().mode(), sysop.pty().before));
    log.close();
    ASSERT_TRUE(sysop.terminal().send("x"));  // echoed by the door: screen bytes for the pipe
    EXPECT_EQ(sysop.wait_exit(), 1) << sysop.output();
    EXPECT_TRUE(e2e::same_mode(sysop.pty().mode(), sysop.pty().before));
    EXPECT_NE(sysop.output().find("\x1b[?1049l"), std::string::npos) << "the terminal's own screen is not given back";
    EXPECT_NE(sysop.output().find("\x1b[?25h"), std::string::npos) << "the cursor is not shown";
    EXPECT_FALSE(door.process().ended()) << door.diagnostics();
}

// The size of the sysop's terminal follows it: too small gets the notice,
// large enough the chat again (drawn whole: the terminal may have reflowed).
// 80x24 is large enough (the status in one row).
TEST(SysopTools, TheConsoleFollowsTheSysopsTerminalSize) {
    e2e::TempDir tmp;
    DoorRun door;
    ASSERT_TRUE(start_door(door, tmp.path(), 1)) << door.diagnostics();
    ASSERT_TRUE(socket_up(door, tmp, 1)) << door.diagnostics();
    ToolRun sysop;
    sysop.resize(60, 20);  // before the attach: its first message says so
    ASSERT_TRUE(sysop.start({"attach", "1"}, tmp.path()));
    auto notice = [&](const char *size) {
        return sysop.screen().contains(std::string("QuOrTeLa needs an 80x24 console; this one is ") + size);
    };
    ASSERT_TRUE(sysop.wait([&] { return notice("60x20"); }, {&door.caller()})) << sysop.screen().dump();
    EXPECT_FALSE(bar_shown(sysop.screen()));

    struct Step {
        int columns, rows;
        const char *notice;  // nullptr: the chat is shown
    };
    for (Step step : {Step{80, 25, nullptr}, Step{79, 25, "79x25"}, Step{132, 43, nullptr},
                      Step{80, 23, "80x23"}, Step{80, 24, nullptr}, Step{80, 25, nullptr}}) {
        SCOPED_TRACE(std::to_string(step.columns) + "x" + std::to_string(step.rows));
        sysop.resize(step.columns, step.rows);
        if (step.notice) {
            ASSERT_TRUE(sysop.wait([&] { return notice(step.notice) && !bar_shown(sysop.screen()); },
                                   {&door.caller()}))
                << sysop.screen().dump();
        } else {
            ASSERT_TRUE(sysop.wait([&] { return bar_shown(sysop.screen()); }, {&door.caller()}))
                << sysop.screen().dump();
        }
    }
    // Keys went on reaching the caller all along.
    ASSERT_TRUE(sysop.terminal().send("sized"));
    ASSERT_TRUE(door.wait([&] { return door.caller_screen().row_text(13) == "sized"; }))
        << door.diagnostics();
}

// A sysop's terminal of 80x24 (ssh's, xterm's, a tmux window's): the whole
// chat as it is on rows 1 to 23 and the status in one row on row 24, for
// that terminal alone; larger ones get the 80x25 screen at the top left;
// below 80x24 the notice, and no key reaches the door until it is gone.
TEST(SysopTools, TheChatOnTerminalsOf80x24AndMoreAndTheNoticeBelow) {
    e2e::TempDir tmp;
    DoorRun door;
    ASSERT_TRUE(start_door(door, tmp.path(), 1)) << door.diagnostics();
    ASSERT_TRUE(socket_up(door, tmp, 1)) << door.diagnostics();
    ToolRun sysop;
    sysop.resize(80, 24);
    ASSERT_TRUE(sysop.start({"attach", "1"}, tmp.path()));
    auto one_row = [&] { return sysop.screen().row_cp437(24); };
    ASSERT_TRUE(sysop.wait([&] { return bar_shown(sysop.screen()) &&
                                        one_row().find("Time left:") != std::string::npos; },
                           {&door.caller()}))
        << sysop.screen().dump();
    // Both windows and the bar where the 25-row screen has them.
    ASSERT_TRUE(door.caller().send("hi there"));
    ASSERT_TRUE(sysop.terminal().send("hello"));
    ASSERT_TRUE(sysop.wait([&] { return sysop.screen().row_cp437(1) == "hi there" &&
                                        sysop.screen().row_cp437(13) == "hello"; },
                           {&door.caller()}))
        << sysop.screen().dump();
    // The status row: the caller, the time left and the node, in the
    // status colours across the row.
    std::string status = one_row();
    EXPECT_EQ(status.rfind(" John Smith", 0), 0u) << status;
    EXPECT_NE(status.find("Node 1"), std::string::npos) << status;
    for (int c : {1, 40, 80}) EXPECT_EQ(sysop.screen().attr(24, c), 0x70) << c;
    // The sysop's keys count as ever: Alt-K shows there.
    ASSERT_TRUE(sysop.terminal().send("\x1bk"));
    ASSERT_TRUE(sysop.wait([&] { return one_row().find("[Keyboard off]") != std::string::npos; },
                           {&door.caller()}))
        << sysop.screen().dump();
    ASSERT_TRUE(sysop.terminal().send("\x1bk"));
    ASSERT_TRUE(sysop.wait([&] { return one_row().find("[Keyboard off]") == std::string::npos; },
                           {&door.caller()}));
    // The caller never sees the status.
    EXPECT_EQ(door.caller_text().find("Time left"), std::string::npos);

    // 80x25: the two rows of the local screen, which the one row never
    // touched; 132x43 the same at the top left, the rest blank.
    for (auto [columns, rows] : {std::pair{80, 25}, std::pair{132, 43}}) {
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
        sysop.resize(columns, rows);
        ASSERT_TRUE(sysop.wait([&] {
            const VtermScreen &t = sysop.screen();
            return bar_shown(t) && t.row_cp437(13) == "hello" &&
                   t.row_cp437(24).rfind(" John Smith", 0) == 0 &&
                   t.row_cp437(25).find("Time left:") != std::string::npos;
        }, {&door.caller()}))
            << sysop.screen().dump();
        const VtermScreen &t = sysop.screen();
        EXPECT_EQ(t.row_cp437(24).find("Time left:"), std::string::npos) << t.row_cp437(24);
        for (int r = 1; r <= rows; ++r) {
            if (r > 25) {
                EXPECT_EQ(t.row_cp437(r), "") << r;
            }
            if (columns > 80) {
                EXPECT_EQ(t.cp437_span(r, 81, columns), std::string(columns - 80, ' ')) << r;
            }
        }
    }

    // 79x24: the notice says how to go on, and the keys go nowhere: not
    // text, not Escape (which would end the chat), not C.
    sysop.resize(79, 24);
    ASSERT_TRUE(sysop.wait([&] {
        // Wrapped to the 79 columns.
        return sysop.screen().row_cp437(1) ==
                   "QuOrTeLa needs an 80x24 console; this one is 79x24: resize to at least 80x24," &&
               sysop.screen().row_cp437(2) == "or Ctrl-] to detach.";
    }, {&door.caller()}))
        << sysop.screen().dump();
    EXPECT_FALSE(bar_shown(sysop.screen()));
    ASSERT_TRUE(sysop.terminal().send("blind"));
    ASSERT_TRUE(sysop.terminal().send("\x1b"));
    ASSERT_TRUE(sysop.terminal().send("C"));
    ASSERT_TRUE(door.caller().send("!"));
    ASSERT_TRUE(door.wait([&] { return door.caller_screen().row_text(1) == "hi there!"; }))
        << door.diagnostics();
    EXPECT_FALSE(door.process().ended()) << door.diagnostics();
    EXPECT_EQ(door.caller_screen().row_text(13), "hello");
    // The attach has passed the keys on before the next size: a notice for
    // that size shows once it has.
    sysop.resize(78, 24);
    ASSERT_TRUE(sysop.wait([&] { return sysop.screen().contains("this one is 78x24:"); }, {&door.caller()}))
        << sysop.screen().dump();

    // Back at 80x24: the chat, and the keys reach it again.
    sysop.resize(80, 24);
    ASSERT_TRUE(sysop.wait([&] { return bar_shown(sysop.screen()) &&
                                        sysop.screen().row_cp437(1) == "hi there!"; },
                           {&door.caller()}))
        << sysop.screen().dump();
    ASSERT_TRUE(sysop.terminal().send(" again"));
    ASSERT_TRUE(door.wait([&] { return door.caller_screen().row_text(13) == "hello again"; }))
        << door.diagnostics();
    ASSERT_TRUE(sysop.terminal().send("\x1d"));
    EXPECT_EQ(sysop.wait_exit(), 0);
    EXPECT_FALSE(door.process().ended());
}

// A page that comes while the sysop's terminal is too small: the notice
// keeps `watch`'s line in sight, and the sysop's C takes the call only once
// the chat can be seen.
TEST(SysopTools, APageOnATerminalTooSmallIsTakenOnceItCanBeSeen) {
    if (e2e::last_minute_of_day()) GTEST_SKIP() << "paging hours end at 23:59";
    e2e::TempDir tmp;
    ToolRun watch;
    watch.resize(79, 24);
    ASSERT_TRUE(watch_waiting(watch, tmp)) << watch.output();
    DoorRun door;
    ASSERT_TRUE(start_door(door, tmp.path(), 5, paging_all_day(), {"-PAGE"})) << door.diagnostics();
    ASSERT_TRUE(give_reason(door, "need a hand")) << door.diagnostics();
    ASSERT_TRUE(watch.wait([&] {
        return watch.screen().contains("Node 5: John Smith pages: need a hand") &&
               watch.screen().contains("QuOrTeLa needs an 80x24 console; this one is 79x24: resize");
    }, {&door.caller()}))
        << watch.screen().dump() << door.diagnostics();
    ASSERT_TRUE(watch.terminal().send("C"));
    // Nothing taken while the notice shows: after a few rings the page
    // still rings.
    const auto grace = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    watch.wait([&] { return std::chrono::steady_clock::now() > grace; }, {&door.caller()});
    EXPECT_TRUE(watch.screen().contains("Node 5: John Smith pages: need a hand")) << watch.screen().dump();
    EXPECT_EQ(door.caller_screen().row_text(12).find("Top : John Smith"), std::string::npos)
        << door.diagnostics();
    // The attach has passed the C on before the next size (the notice for
    // it, the page still in it, shows once it has).
    watch.resize(78, 24);
    ASSERT_TRUE(watch.wait([&] {
        return watch.screen().contains("this one is 78x24:") &&
               watch.screen().contains("Node 5: John Smith pages: need a hand");
    }, {&door.caller()}))
        << watch.screen().dump();

    watch.resize(80, 24);
    ASSERT_TRUE(watch.wait([&] { return watch.screen().contains("press [C] to chat"); }, {&door.caller()}))
        << watch.screen().dump();
    ASSERT_TRUE(watch.terminal().send("C"));
    ASSERT_TRUE(door.wait([&] { return door.caller_screen().row_text(12).find("Top : John Smith") !=
                                       std::string::npos; }))
        << door.diagnostics();
    ASSERT_TRUE(watch.wait([&] { return bar_shown(watch.screen()); }, {&door.caller()}));
    ASSERT_TRUE(watch.terminal().send("\x1b"));
    EXPECT_EQ(door.wait_exit(), 10) << door.diagnostics();
    watch.process().signal(SIGINT);
    EXPECT_NE(watch.wait_exit(), -1);
}

// What the sysop's terminal says it can show decides how colours are sent:
// the VGA colours exactly on a direct-colour terminal, the sixteen ANSI
// colours otherwise.
TEST(SysopTools, ColoursFollowTermAndColorterm) {
    e2e::TempDir tmp;
    DoorRun door;
    ASSERT_TRUE(start_door(door, tmp.path(), 1)) << door.diagnostics();
    ASSERT_TRUE(socket_up(door, tmp, 1)) << door.diagnostics();
    struct Case {
        const char *term, *colorterm;
        bool direct;
    };
    const Case cases[] = {
        {"xterm-256color", "truecolor", true},
        {"xterm", "24bit", true},
        {"xterm-256color", "", false},
        {"vt100", "", false},
        {"xterm", "yes", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.term) + " / " + c.colorterm);
        ToolRun sysop;
        ASSERT_TRUE(sysop.start({"attach", "1"}, tmp.path(), {{"TERM", c.term}, {"COLORTERM", c.colorterm}}));
        ASSERT_TRUE(sysop.wait([&] { return bar_shown(sysop.screen()); }, {&door.caller()}))
            << sysop.screen().dump();
        const std::string &out = sysop.output();
        bool rgb = std::regex_search(out, std::regex("\x1b\\[0;38;2;[0-9]+;[0-9]+;[0-9]+;48;2;"));
        bool ansi = std::regex_search(out, std::regex("\x1b\\[0;[39][0-7];4[0-7](;5)?m"));
        EXPECT_EQ(rgb, c.direct);
        EXPECT_EQ(ansi, !c.direct);
        ASSERT_TRUE(sysop.terminal().send("\x1d"));
        EXPECT_EQ(sysop.wait_exit(), 0);
    }
}

TEST(SysopTools, NodesListsTheLiveDoorsAndAttachWithoutANodeAsks) {
    e2e::TempDir tmp;
    DoorRun chat, paging;
    ASSERT_TRUE(start_door(chat, tmp.path(), 1)) << chat.diagnostics();
    ASSERT_TRUE(socket_up(chat, tmp, 1)) << chat.diagnostics();
    std::vector<std::string> page_config = paging_all_day();
    if (e2e::last_minute_of_day()) GTEST_SKIP() << "paging hours end at 23:59";
    ASSERT_TRUE(start_door(paging, tmp.path(), 2, page_config, {"-PAGE"}, "Ann Lee"))
        << paging.diagnostics();
    ASSERT_TRUE(give_reason(paging, "a question")) << paging.diagnostics();
    ASSERT_TRUE(paging.wait([&] { return paging.caller_screen().contains("<*>"); }))
        << paging.diagnostics();
    // A stale socket of a door that is gone is passed over.
    {
        std::string stale = tmp.path() + "/quortela-" + std::to_string(geteuid()) + "/node9.sock";
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, stale.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        close(fd);
    }

    ToolRun json;
    ASSERT_TRUE(json.start({"nodes", "--json"}, tmp.path()));
    EXPECT_EQ(json.wait_exit(), 0);
    const std::string &j = json.output();
    EXPECT_NE(j.find("{\"node\": 1, \"caller\": \"John Smith\", \"state\": \"chat\", \"minutes_left\": 45, "
                     "\"sysop_attached\": false"),
              std::string::npos)
        << j;
    EXPECT_NE(j.find("{\"node\": 2, \"caller\": \"Ann Lee\", \"state\": \"page-ringing\""),
              std::string::npos)
        << j;
    EXPECT_EQ(j.find("\"node\": 9"), std::string::npos) << j;

    ToolRun plain;
    ASSERT_TRUE(plain.start({"nodes"}, tmp.path()));
    EXPECT_EQ(plain.wait_exit(), 0);
    // One line a door, in node order, the columns lined up under the heading.
    std::vector<std::string> rows;
    for (size_t at = 0, nl; (nl = plain.output().find('\n', at)) != std::string::npos; at = nl + 1)
        rows.push_back(plain.output().substr(at, nl - at));
    ASSERT_EQ(rows.size(), 3u) << plain.output();
    EXPECT_EQ(rows[1].rfind("1     John Smith  chat ", 0), 0u) << plain.output();
    EXPECT_EQ(rows[2].rfind("2     Ann Lee     page ringing ", 0), 0u) << plain.output();
    EXPECT_EQ(rows[1].find("45 min"), rows[0].find("TIME LEFT")) << plain.output();

    // Without a node: the one that pages.
    ToolRun sysop;
    ASSERT_TRUE(sysop.start({"attach"}, tmp.path()));
    ASSERT_TRUE(sysop.wait([&] { return sysop.screen().contains("press [C] to chat"); },
                           {&paging.caller(), &chat.caller()}))
        << sysop.screen().dump();
    ASSERT_TRUE(sysop.terminal().send("\x1d"));
    EXPECT_EQ(sysop.wait_exit(), 0);

    // With two doors and no page: the list, and no attach.
    paging.process().signal(SIGTERM);
    EXPECT_EQ(paging.wait_exit(), 1);
    DoorRun other;
    ASSERT_TRUE(start_door(other, tmp.path(), 3)) << other.diagnostics();
    ASSERT_TRUE(socket_up(other, tmp, 3)) << other.diagnostics();
    ToolRun list;
    ASSERT_TRUE(list.start({"attach"}, tmp.path()));
    EXPECT_EQ(list.wait_exit(), 1);
    EXPECT_NE(list.output().find("NODE"), std::string::npos) << list.output();
    EXPECT_NE(list.output().find("name one"), std::string::npos) << list.output();
}

TEST(SysopTools, WatchTakesAPageAndTheSysopsCOpensTheChat) {
    if (e2e::last_minute_of_day()) GTEST_SKIP() << "paging hours end at 23:59";
    e2e::TempDir tmp;
    // Started before any door has run: it makes the directory itself.
    ToolRun watch;
    ASSERT_TRUE(watch_waiting(watch, tmp)) << watch.output();

    DoorRun door;
    std::vector<std::string> config = paging_all_day();
    ASSERT_TRUE(start_door(door, tmp.path(), 5, config, {"-PAGE"})) << door.diagnostics();
    ASSERT_TRUE(give_reason(door, "need a hand")) << door.diagnostics();

    ASSERT_TRUE(watch.wait([&] { return watch.screen().contains("press [C] to chat"); }, {&door.caller()}))
        << watch.output() << door.diagnostics();
    EXPECT_NE(watch.output().find("\aNode 5: John Smith pages: need a hand"), std::string::npos)
        << watch.output();
    ASSERT_TRUE(watch.terminal().send("C"));
    ASSERT_TRUE(door.wait([&] { return door.caller_screen().row_text(12).find("Top : John Smith") !=
                                       std::string::npos; }))
        << door.diagnostics();
    ASSERT_TRUE(watch.wait([&] { return bar_shown(watch.screen()); }, {&door.caller()}));

    // The chat ends, and the watch waits again.
    ASSERT_TRUE(watch.terminal().send("\x1b"));
    EXPECT_EQ(door.wait_exit(), 10) << door.diagnostics();
    ASSERT_TRUE(watch.wait([&] {
        const std::string &o = watch.output();
        size_t ended = o.find("The door has ended.");
        return ended != std::string::npos && o.find("Waiting for a page", ended) != std::string::npos;
    })) << watch.output();
    EXPECT_TRUE(e2e::same_mode(watch.pty().mode(), watch.pty().before));
    watch.process().signal(SIGINT);
    EXPECT_NE(watch.wait_exit(), -1);
}

TEST(SysopTools, AWatchStartedWhileThePageRingsStillTakesIt) {
    if (e2e::last_minute_of_day()) GTEST_SKIP() << "paging hours end at 23:59";
    e2e::TempDir tmp;
    DoorRun door;
    std::vector<std::string> config = paging_all_day();
    ASSERT_TRUE(start_door(door, tmp.path(), 6, config, {"-PAGE"})) << door.diagnostics();
    ASSERT_TRUE(give_reason(door, "late sysop")) << door.diagnostics();
    ASSERT_TRUE(door.wait([&] { return door.caller_screen().contains("<*>"); }))
        << door.diagnostics();

    ToolRun watch;
    ASSERT_TRUE(watch.start({"watch"}, tmp.path()));
    ASSERT_TRUE(watch.wait([&] { return watch.screen().contains("press [C] to chat"); }, {&door.caller()}))
        << watch.output() << door.diagnostics();
    EXPECT_NE(watch.output().find("\aNode 6: John Smith pages: late sysop"), std::string::npos)
        << watch.output();
    ASSERT_TRUE(watch.terminal().send("C"));
    ASSERT_TRUE(watch.wait([&] { return bar_shown(watch.screen()); }, {&door.caller()}));
    ASSERT_TRUE(watch.terminal().send("\x1b"));
    EXPECT_EQ(door.wait_exit(), 10) << door.diagnostics();
    watch.process().signal(SIGINT);
    EXPECT_NE(watch.wait_exit(), -1);
}

// A door that takes its node over from an orphan (the BBS kept the older
// one's line open) is watched from then on: its page reaches the watch.
TEST(SysopTools, WatchHearsTheDoorThatTookItsNodeOver) {
    if (e2e::last_minute_of_day()) GTEST_SKIP() << "paging hours end at 23:59";
    e2e::TempDir tmp;
    DoorRun orphan;
    ASSERT_TRUE(start_door(orphan, tmp.path(), 4)) << orphan.diagnostics();
    ASSERT_TRUE(socket_up(orphan, tmp, 4)) << orphan.diagnostics();
    ToolRun watch;
    ASSERT_TRUE(watch_waiting(watch, tmp)) << watch.output();

    DoorRun door;
    std::vector<std::string> config = paging_all_day();
    ASSERT_TRUE(start_door(door, tmp.path(), 4, config, {"-PAGE"})) << door.diagnostics();
    EXPECT_EQ(orphan.wait_exit(), 1) << orphan.diagnostics();
    ASSERT_TRUE(give_reason(door, "second call")) << door.diagnostics();
    ASSERT_TRUE(watch.wait([&] { return watch.screen().contains("press [C] to chat"); }, {&door.caller()}))
        << watch.output() << door.diagnostics();
    EXPECT_NE(watch.output().find("\aNode 4: John Smith pages: second call"), std::string::npos)
        << watch.output();
    ASSERT_TRUE(watch.terminal().send("\x1d"));
    ASSERT_TRUE(watch.wait([&] {
        const std::string &o = watch.output();
        size_t detached = o.find("Detached");
        return detached != std::string::npos && o.find("Waiting for a page", detached) != std::string::npos;
    })) << watch.output();
    watch.process().signal(SIGINT);
    EXPECT_NE(watch.wait_exit(), -1);
}

TEST(SysopTools, TheShellKeyRunsTheShellThroughTheAttachedTerminal) {
    e2e::TempDir tmp;
    // A stand-in shell: says so, and ends on a line.
    tmp.write("shell.sh", "#!/bin/sh\necho STAND-IN SHELL on $(tty)\nread line\necho bye\n", true);
    DoorRun door;
    door.env("COMSPEC", tmp.file("shell.sh"));
    ASSERT_TRUE(start_door(door, tmp.path(), 1)) << door.diagnostics();
    ASSERT_TRUE(socket_up(door, tmp, 1)) << door.diagnostics();
    ToolRun sysop;
    ASSERT_TRUE(sysop.start({"attach", "1"}, tmp.path()));
    ASSERT_TRUE(sysop.wait([&] { return bar_shown(sysop.screen()); }, {&door.caller()}));

    ASSERT_TRUE(sysop.terminal().send("\x1bj"));  // Alt-J
    ASSERT_TRUE(sysop.wait([&] { return sysop.screen().contains("STAND-IN SHELL on /dev/pts/"); },
                           {&door.caller()}))
        << sysop.screen().dump() << door.diagnostics();
    EXPECT_TRUE(sysop.screen().contains("Type exit to return to the chat."));
    ASSERT_TRUE(door.wait([&] { return door.caller_screen().contains("shelled to DOS"); }))
        << door.diagnostics();

    ASSERT_TRUE(sysop.terminal().send("\r"));
    ASSERT_TRUE(sysop.wait([&] { return bar_shown(sysop.screen()); }, {&door.caller()}))
        << sysop.screen().dump();
    ASSERT_TRUE(sysop.terminal().send("back"));
    ASSERT_TRUE(door.wait([&] { return door.caller_screen().row_text(13).find("back") != std::string::npos; }))
        << door.diagnostics();
}

#else
TEST(SysopToolsE2e, NeedsLibvterm) { GTEST_SKIP() << "libvterm is not installed"; }
#endif

}  // namespace
