// Start-up (od_init, the rest of start-up) and the way out (od_exit).
#include <csignal>
#include <sys/socket.h>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "term/screen.h"
#include "kit/config/config.h"
#include "kit/drop_control.h"
#include "kit/startup_report.h"
#include "kit/init.h"
#include "kit/kernel_parts.h"
#include "kit/line/fd_line.h"
#include "pc/pc.h"
#include "pc/speaker_on_demand.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/door_harness.h"

namespace {
using InitTest = KitFixture;
using ExitTest = KitFixture;

// Puts an environment variable back as it was when the guard goes out of scope, also when an
// ASSERT leaves the test early, so that one test's TASK never reaches the next. It keeps the name
// as a bare pointer, so the name must outlive the guard; the tests pass literals.
struct EnvGuard {
    explicit EnvGuard(const char *name) : name_(name) {
        // The comma puts both assignments under the if. had_ tells an unset variable from one set
        // to an empty string, which saved_ alone could not. The value is copied because a later
        // setenv may invalidate what getenv returned.
        if (const char *v = std::getenv(name)) saved_ = v, had_ = true;
    }
    ~EnvGuard() {
        if (had_) setenv(name_, saved_.c_str(), 1);
        else unsetenv(name_);
    }
    const char *name_;
    std::string saved_;
    bool had_ = false;
};

// The caller's name is emptied so that the fallback chain shows: the sysop's name gets its
// default, the caller then takes that name, and the caller's location is taken from the system
// name.
TEST_F(InitTest, LocalModeHasNoLineAnsiSixtyMinutesAndTheSysopAsCaller) {
    od_control.od_force_local = 1;
    od_control.user_name[0] = '\0';
    od_control.user_ansi = 0;
    std::snprintf(od_control.system_name, sizeof od_control.system_name, "The Board");
    start();
    EXPECT_EQ(kit.line, nullptr);
    EXPECT_EQ(od_control.user_ansi, 1);
    EXPECT_EQ(od_control.user_timelimit, 60);
    EXPECT_EQ(od_control.baud, 0u);
    EXPECT_STREQ(od_control.sysop_name, "Sysop");
    EXPECT_STREQ(od_control.user_name, "Sysop");
    EXPECT_STREQ(od_control.user_location, "The Board");
}

// Dropping the fixture's fake speaker leaves start-up to install its own, which the cast confirms.
// The cast pointer is only borrowed and is used again after od_exit, so the way out must leave
// kit.speaker in place.
TEST_F(InitTest, TheSpeakerIsLookedForOnlyWhenAToneIsWanted) {
    kit.speaker.reset();
    od_control.od_force_local = 1;
    start();
    auto *speaker = dynamic_cast<SpeakerOnDemand *>(kit.speaker.get());
    ASSERT_NE(speaker, nullptr);
    EXPECT_FALSE(speaker->looked());
    EXPECT_EQ(exit_code_of([] { od_exit(10, FALSE); }), 10);   // the way out silences it
    EXPECT_FALSE(speaker->looked());
}

// A name that is already there wins over the sysop's: the fixture's caller stays Jane Caller
// although local mode would fill an empty name with Sam Sysop.
TEST_F(InitTest, LocalModeKeepsANameTypedBeforeStartUp) {
    od_control.od_force_local = 1;
    std::snprintf(od_control.sysop_name, sizeof od_control.sysop_name, "Sam Sysop");
    start();
    EXPECT_STREQ(od_control.user_name, "Jane Caller");
    EXPECT_STREQ(od_control.sysop_name, "Sam Sysop");
}

// A configuration reader as the real one behaves: the rest of start-up
// first, then its held-back values.
void reader_with_sysop_name() {
    // This call must come first. The rest of start-up writes its own default of 200 into
    // od_inactivity whatever is there, so a 90 stored before it would be lost.
    kit_startup_rest();
    std::snprintf(od_control.sysop_name, sizeof od_control.sysop_name, "Configured Sysop");
    od_control.od_inactivity = 90;
}

// The reader stores the sysop's name only after kit_startup_rest has returned. The empty caller
// name can therefore be filled only once the whole reader is done; filled during the rest of
// start-up, it would miss "Configured Sysop".
TEST_F(InitTest, CallerNameIsTakenAfterTheReadersHeldBackValues) {
    od_control.od_force_local = 1;
    od_control.user_name[0] = '\0';
    od_control.od_config_file = reader_with_sysop_name;
    start();
    EXPECT_STREQ(od_control.user_name, "Configured Sysop");
    EXPECT_EQ(od_control.od_inactivity, 90);  // the reader's value wins over the default
}

// A numeric TASK wins, then the configured node, then the program's own, and a result of 0 becomes
// 1. So "5" beats 3 and 7, while "0" gives 1 and does not fall back to 3. The text "x" counts as
// no number, and with -1, meaning no configured node, the program's 4 stands.
TEST_F(InitTest, NodeNumberRules) {
    struct Case {
        const char *task;  // null: unset
        int16_t config_node;
        uint16_t program_node;
        uint16_t want;
    } const cases[] = {
        {nullptr, -1, 7, 7}, {nullptr, 3, 7, 3}, {"5", 3, 7, 5},
        {nullptr, -1, 0, 1}, {"0", 3, 7, 1},     {"x", -1, 4, 4},
    };
    EnvGuard guard("TASK");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("TASK=") + (c.task ? c.task : "unset") + " node " +
                     std::to_string(c.config_node) + "/" + std::to_string(c.program_node));
        // Each case needs a fresh kit, because a second start-up in the same one changes nothing
        // and the first case's node would stay.
        SetUp();
        if (c.task) setenv("TASK", c.task, 1);
        else unsetenv("TASK");
        kit.config.node_number = c.config_node;
        od_control.od_node = c.program_node;
        start();
        EXPECT_EQ(od_control.od_node, c.want);
    }
}

// Two kinds of default meet here. A colour is filled only where it is still empty, so 0x0A stays,
// while the inactivity limit is overwritten even when set, so 5 becomes 200.
TEST_F(InitTest, DefaultsFillWhatIsStillEmpty) {
    od_control.od_chat_colour2 = 0x0A;  // set by the configuration: kept
    od_control.od_inactivity = 5;       // start-up sets its own default; the reader applies after
    start();
    EXPECT_EQ(od_control.od_chat_colour1, 0x0C);
    EXPECT_EQ(od_control.od_chat_colour2, 0x0A);
    EXPECT_EQ(od_control.od_menu_title_col, 0x74);
    EXPECT_EQ(od_control.od_list_comment_col, 0x03);
    EXPECT_EQ(od_control.od_continue_col, 0x0F);
    EXPECT_EQ(od_control.od_inactivity, 200);
    EXPECT_EQ(od_control.od_pagestartmin, 1440);
    EXPECT_EQ(od_control.od_pageendmin, 1440);
    EXPECT_STREQ(od_control.od_before_chat,
                 "\n\rThe system operator has placed you in chat mode to talk with you:\n\r\n\r");
    EXPECT_STREQ(od_control.od_after_chat, "\n\rChat mode ended.\n\r\n\r");
    EXPECT_STREQ(od_control.od_before_shell, "\n\rPlease wait a moment...\n\r");
    EXPECT_STREQ(od_control.od_after_shell, "\n\r...Thanks for waiting\n\r\n\r");
    EXPECT_TRUE(od_control.user_attribute & 0x02);
    EXPECT_EQ(kit.screen.output_bottom(), 23);
    // The PC layer borrows the kit's clock and screen and holds no copies, so its pointers are
    // good only as long as the kit's objects are.
    EXPECT_EQ(pc.clock, kit.clock.get());
    EXPECT_EQ(pc.screen, &kit.screen);
}

// A non-zero attribute is kept whole. The default bit 0x02 must not be added to it, or the result
// would be 0x06 and a caller's choice against screen clearing would be lost.
TEST_F(InitTest, AttributeFromTheDropFileIsKept) {
    od_control.user_attribute = 0x04;  // page pausing, no screen clearing
    start();
    EXPECT_EQ(od_control.user_attribute, 0x04);
}

// A time limit of zero counts as not given. A remote caller then gets 30 minutes, where local mode
// gives 60.
TEST_F(InitTest, CustomDropFileDefaults) {
    od_control.user_timelimit = 0;
    start();
    EXPECT_EQ(od_control.user_timelimit, 30);
}

// The minutes cut off are kept in od_maxtime_deduction and added back by od_exit: a limit of 30
// under a cap of 20 runs as 20 with 10 held back, and ends as 30 again. A cap of 0 means no cap,
// not zero minutes, and a cap above the limit never raises it.
TEST_F(InitTest, MaximumDoorTimeCapsAndIsGivenBackAtExit) {
    struct Case {
        uint16_t maxtime;
        int16_t limit, after_init, deduction;
    } const cases[] = {{20, 30, 20, 10}, {40, 30, 30, 0}, {0, 30, 30, 0}, {1441, 30, 30, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.maxtime);
        // The case before ended in od_exit, so the kit must be built anew before it can start
        // again.
        SetUp();
        od_control.od_maxtime = c.maxtime;
        od_control.user_timelimit = c.limit;
        start();
        EXPECT_EQ(od_control.user_timelimit, c.after_init);
        EXPECT_EQ(od_control.od_maxtime_deduction, c.deduction);
        EXPECT_EQ(exit_code_of([] { od_exit(10, FALSE); }), 10);
        EXPECT_EQ(od_control.user_timelimit, c.limit);
    }
}

// The wanted name is matched without regard to case, and the result is the upper-case name. An
// unknown or empty name falls back to STANDARD, and so does a known one when the personality
// system is off.
TEST_F(InitTest, PersonalityIsChosenByNameWhenThePersonalitySystemIsOn) {
    struct Case {
        bool system;
        const char *name, *want;
    } const cases[] = {{true, "wildcat", "WILDCAT"},
                       {true, "PCBoard", "PCBOARD"},
                       {true, "RemoteAccess", "REMOTEACCESS"},
                       {true, "Maximus", "STANDARD"},
                       {true, "", "STANDARD"},
                       {false, "WILDCAT", "STANDARD"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        kit.config.personality_system = c.system;
        std::snprintf(kit.config.desired_personality, sizeof kit.config.desired_personality, "%s", c.name);
        start();
        EXPECT_EQ(kit.personality, c.want);
    }
}

// An empty directory serves both as the current directory and as info_path, so that no stray drop
// file can be found. The process id in its name keeps parallel runs apart. This failure ends the
// door without calling the before-exit hook.
TEST_F(InitTest, NoDropFileIsACriticalErrorEndingWithZero) {
    od_control.od_info_type = INFO_NONE;
    auto dir = std::filesystem::temp_directory_path() / ("kit_nodrop_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::snprintf(od_control.info_path, sizeof od_control.info_path, "%s", dir.c_str());
    // The hook is a lambda without captures, which can reach a static local but not an ordinary
    // one. The static outlives the test body, so it is cleared by hand for repeated runs.
    static bool hook_called;
    hook_called = false;
    od_control.od_before_exit = [] { hook_called = true; };
    testing::internal::CaptureStdout();
    int code = exit_code_of([] { od_init(); });
    std::string out = testing::internal::GetCapturedStdout();
    // Leave the directory before it is deleted, or the test process would be left in one that no
    // longer exists.
    std::filesystem::current_path(cwd);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "Critical Error [door kit]: Unable to read door information (drop) file.\n");
    EXPECT_FALSE(hook_called);
}

TEST_F(InitTest, ConsoleSocketPathTakesTheNodeNumber) {
    auto dir = std::filesystem::temp_directory_path() / ("kit_sock_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    kit.console.reset();  // the real console this time
    kit.options.console_spec = "socket:" + (dir / "node%d.sock").string();
    od_control.od_node = 4;
    EnvGuard guard("TASK");
    // A TASK from the surrounding environment would override node 4 and change the socket's name.
    unsetenv("TASK");
    start();
    EXPECT_TRUE(std::filesystem::exists(dir / "node4.sock"));
    kit_reset();
    std::filesystem::remove_all(dir);
}

// Once the kit has started, the caller's line waits with the kit's clock
// and waiter: a flush to a caller who reads nothing gives up after its
// limit of the kit's time.
TEST_F(InitTest, TheLineWaitsWithTheKitsWaiter) {
    // Nobody reads sv[1], so 200000 bytes cannot drain through the small send buffer and the flush
    // has to run into its limit. The exact difference of 1000 shows that the waiting went by the
    // fixture's clock and not by real time.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int small = 4096;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    FdLineOptions options;
    // The line takes charge of sv[0], so the test closes only sv[1] at the end.
    options.own_fds = true;
    kit_use(std::make_unique<FdLine>(sv[0], sv[0], options), nullptr, nullptr, nullptr, nullptr);
    line = nullptr;  // the fixture's scripted line is gone
    start();
    kit.line->send(std::string(200000, 'x'));
    const int64_t before = clock->now_ms();
    kit.line->flush(1000);
    EXPECT_EQ(clock->now_ms() - before, 1000);
    close(sv[1]);
}

TEST_F(InitTest, SecondCallDoesNothing) {
    start();
    od_control.user_timelimit = 12;
    od_init();
    EXPECT_EQ(od_control.user_timelimit, 12);
}

// --- od_exit ---

struct ExitSeen {
    bool called = false;
    int16_t timelimit = 0;
    // The starting values are ones the test does not expect, so a hook that never ran cannot pass
    // for one that saw the right state.
    int restores = -1;
    bool hung_up = true;
    int speaker_events = -1;
};
// The hook is a plain function without arguments, so it reaches the fixture's fakes through these
// globals. They own nothing and must be set before od_exit is called.
ExitSeen seen;
FakeConsole *seen_console;
ScriptedLine *seen_line;
FakeSpeaker *seen_speaker;

// Takes its readings while od_exit is still under way, which is the only moment that shows what
// has and has not been done before the hook.
void recording_hook() {
    seen.called = true;
    seen.timelimit = od_control.user_timelimit;
    seen.restores = seen_console->restores();
    seen.hung_up = seen_line->hung_up();
    seen.speaker_events = static_cast<int>(seen_speaker->events().size());
    od_control.user_timelimit = 77;  // the door hands its own value back
}

// The cap of 10 turns the fixture's 30 into 10 with 20 held back. The way out then silences the
// speaker, gives the 20 back, calls the hook, and only afterwards hangs up and restores the
// console. The final 77 shows that the time is given back before the hook alone; adding it again
// later would make 97.
TEST_F(ExitTest, BeforeExitHookRunsFirstWithTheTimeGivenBack) {
    od_control.od_maxtime = 10;
    start();
    seen = {};
    seen_console = console;
    seen_line = line;
    seen_speaker = speaker;
    od_control.od_before_exit = recording_hook;
    speaker->tone(440);
    EXPECT_EQ(exit_code_of([] { od_exit(2, TRUE); }), 2);
    EXPECT_TRUE(seen.called);
    EXPECT_EQ(seen.timelimit, 30);   // 10 + the 20 the cap took
    EXPECT_EQ(seen.restores, 0);     // nothing restored yet
    EXPECT_FALSE(seen.hung_up);
    EXPECT_EQ(seen.speaker_events, 2);  // the tone, then off before the hook
    EXPECT_EQ(speaker->sounding(), 0);
    EXPECT_EQ(od_control.user_timelimit, 77);
    EXPECT_TRUE(line->hung_up());
    EXPECT_EQ(console->restores(), 1);
}

void reentering_hook() { od_exit(10, FALSE); }

// The inner od_exit asks for 10 and no hang-up, yet the outer call's 4 and TRUE decide. The inner
// call must not run the hook again, which would recurse without end, nor restore the console a
// second time.
TEST_F(ExitTest, ReentryFromTheHookKeepsTheFirstErrorlevelAndStillRestores) {
    start();
    od_control.od_before_exit = reentering_hook;
    EXPECT_EQ(exit_code_of([] { od_exit(4, TRUE); }), 4);
    EXPECT_TRUE(line->hung_up());
    EXPECT_EQ(console->restores(), 1);
}

void printing_hook() { od_disp_str("Bye!\n\r"); }

// Once od_exit has begun, od_disp_str must still send its text but skip the kernel's checks. The
// carrier is dropped just before, so that such a check would have something to act on.
TEST_F(ExitTest, HookOutputReachesTheCallerAndRunsNoKernelWork) {
    start();
    od_control.od_before_exit = printing_hook;
    line->drop_carrier();  // a pass would end the door again
    EXPECT_EQ(exit_code_of([] { od_exit(10, FALSE); }), 10);
    EXPECT_NE(line->sent().find("Bye!"), std::string::npos);
}

TEST_F(ExitTest, ReturnsToTheFinalDirectory) {
    start();
    auto cwd = std::filesystem::current_path();
    auto dir = std::filesystem::temp_directory_path() / ("kit_final_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // final_dir is set to this string's own buffer, so the string must stay alive and unchanged
    // until od_exit has used it. The pointer is cleared at the end of the test.
    static std::string path;
    path = dir.string();
    kit.config.final_dir = path.data();
    EXPECT_EQ(exit_code_of([] { od_exit(10, FALSE); }), 10);
    // The temporary directory may be reached through a symbolic link, while current_path reports
    // the resolved path, hence canonical.
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir));
    std::filesystem::current_path(cwd);
    std::filesystem::remove_all(dir);
    kit.config.final_dir = nullptr;
}

// Signals: run in a child process so the test process keeps its own set-up.
TEST_F(ExitTest, TerminatingSignalEndsTheDoorAtTheNextPass) {
    start();
    // The block runs in a child process. Exit code 1 proves that od_kernel ended the door: had
    // SIGTERM kept its default action, the child would count as killed by a signal, and had the
    // pass returned, the code would be 99.
    EXPECT_EXIT(
        {
            kit_set_exit_function(nullptr);  // a real exit in the child
            signals_install();
            raise(SIGTERM);  // blocked: held until let through
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);  // as the kernel's wait does
            od_kernel();
            std::_Exit(99);
        },
        testing::ExitedWithCode(1), "");
}

TEST_F(ExitTest, BrokenPipeIsIgnoredAndACrashStillKills) {
    start();
    // By default SIGPIPE would kill the child inside raise, so code 7 is reached only when the
    // signal is ignored. The second block turns this round: there, reaching 7 means that a crash
    // was swallowed, and the test fails.
    EXPECT_EXIT(
        {
            signals_install();
            raise(SIGPIPE);
            std::_Exit(7);
        },
        testing::ExitedWithCode(7), "");
    EXPECT_EXIT(
        {
            signals_install();
            raise(SIGSEGV);
            std::_Exit(7);
        },
        testing::KilledBySignal(SIGSEGV), "");
}
}  // namespace

namespace {
// A whole call leaves every module's state behind: the kernel's, od_exit's,
// start-up's, the configuration reader's, the drop file's and the PC layer's. One kit_reset takes all of
// it back.
TEST(KitReset, AWholeCallLeavesNothingBehind) {
    // The checks come in two halves. The first shows that the call really changed each piece of
    // state, so that the second cannot pass on fields that were never touched. The run is an
    // ASSERT because a call that ended otherwise would make the rest meaningless.
    DoorHarness h;
    CallerSetup caller;
    caller.door_sys = true;
    h.remote_caller(caller);
    h.line().type_at(100, "hello");
    h.console().press_at(200, 0x011B);
    ASSERT_EQ(h.run({}), 10);
    // What the call left.
    EXPECT_TRUE(kit_exiting());
    EXPECT_TRUE(kit.start.rest_done);
    EXPECT_GT(kit.kernel.pass_now, 0);
    EXPECT_TRUE(dropfile::drop_session.active);
    EXPECT_FALSE(dropfile::search_trace.taken.empty());
    EXPECT_FALSE(drop_info.path.empty());
    EXPECT_FALSE(startup_report.config_path.empty());
    EXPECT_NE(pc.console_out, 1);  // the harness's name-prompt file
    EXPECT_NE(pc.clock, nullptr);
    EXPECT_TRUE(kit.config.held.sysop_name_set);  // the harness's SysopName

    kit_reset();
    EXPECT_FALSE(kit_exiting());
    EXPECT_FALSE(kit.start.rest_done);
    EXPECT_EQ(kit.kernel.pass_now, 0);
    EXPECT_FALSE(kit.kernel.running);
    EXPECT_FALSE(dropfile::drop_session.active);
    EXPECT_TRUE(dropfile::search_trace.taken.empty());
    EXPECT_TRUE(dropfile::search_trace.dirs.empty());
    EXPECT_TRUE(drop_info.path.empty());
    EXPECT_TRUE(startup_report.config_path.empty());
    EXPECT_TRUE(startup_report.config_tried.empty());
    EXPECT_EQ(pc.console_in, 0);
    EXPECT_EQ(pc.console_out, 1);
    // Start-up lends the PC layer the kit's clock, so the reset must clear this pointer too, or it
    // could outlast the clock it points to.
    EXPECT_EQ(pc.clock, nullptr);
    EXPECT_FALSE(kit.config.held.sysop_name_set);
    EXPECT_EQ(od_control.user_name[0], '\0');
}

// Unknown leaves an argument to the door itself, Taken stores its value, and BadValue refuses it
// with a reason. Values are stored in one normal form: "UTF-8" becomes "utf8".
TEST(KitOptionsTest, CommandLineOptionsAreTakenAndOthersLeft) {
    kit_reset();
    EXPECT_EQ(kit_command_option("--line=tcp:bbs:2323"), KitOption::Taken);
    EXPECT_EQ(kit_command_option("--console=socket:/tmp/node%d.sock"), KitOption::Taken);
    EXPECT_EQ(kit_command_option("--charset=UTF-8"), KitOption::Taken);
    EXPECT_EQ(kit_command_option("-L"), KitOption::Unknown);
    EXPECT_EQ(kit.options.line_spec, "tcp:bbs:2323");
    EXPECT_EQ(kit.options.console_spec, "socket:/tmp/node%d.sock");
    EXPECT_EQ(kit.options.charset, "utf8");

    // Matched exactly, and a value of the wrong form is refused whole:
    // nothing of it is stored.
    struct Case {
        const char *arg;
        KitOption result;
        // An empty string is found in any text, so the Unknown rows make no demand on the reason.
        const char *why;   // part of the reason given
    } cases[] = {
        {"--lines=listen:2323", KitOption::Unknown, ""},
        {"--LINE=stdio", KitOption::Unknown, ""},
        {"--line", KitOption::Unknown, ""},
        {"--line=", KitOption::BadValue, "unknown line"},
        {"--line=modem", KitOption::BadValue, "unknown line --line=modem"},
        {"--line=stdio:x", KitOption::BadValue, "unknown line"},
        {"--line=fd:x", KitOption::BadValue, "fd:N"},
        {"--line=tcp:2323", KitOption::BadValue, "tcp:HOST:PORT"},
        {"--line=listen:99999", KitOption::BadValue, "listen:[ADDRESS:]PORT"},
        {"--line=stdio,rw", KitOption::BadValue, ",raw or ,telnet"},
        {"--console=", KitOption::BadValue, "needs a value"},
        {"--console=pts/3", KitOption::BadValue, "unknown console"},
        {"--console=socket:", KitOption::BadValue, "unknown console"},
        {"--charset=latin1", KitOption::BadValue, "latin1"},
        {"--charset=", KitOption::BadValue, "cp437 or utf8"},
    };
    for (const Case &c : cases) {
        std::string why;
        EXPECT_EQ(kit_command_option(c.arg, &why), c.result) << c.arg;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.arg << ": " << why;
    }
    // The values from the top of the test are still there after all the refused ones, so a bad
    // option neither clears nor half-replaces an earlier good one.
    EXPECT_EQ(kit.options.line_spec, "tcp:bbs:2323");
    EXPECT_EQ(kit.options.console_spec, "socket:/tmp/node%d.sock");
    EXPECT_EQ(kit.options.charset, "utf8");
    // The edges of what is accepted: port 0 for listening, an IPv6 host in brackets so that its
    // colons are not taken for the port's, and TTY in capitals, although an option's own name must
    // match in case.
    for (const char *good : {"--line=listen:0", "--line=local", "--line=serial:", "--line=fd:3,raw",
                             "--line=tcp:[::1]:23,telnet", "--console=none", "--console=TTY",
                             "--console=/dev/pts/9", "--charset=cp437"})
        EXPECT_EQ(kit_command_option(good), KitOption::Taken) << good;
    std::string usage = kit_usage();
    for (const char *opt : {"--line=", "--console=", "--charset="})
        EXPECT_NE(usage.find(opt), std::string::npos) << opt;
    // The options live in the global kit, so they are cleared here to keep the line, console and
    // charset from reaching later tests.
    kit_reset();
}
}  // namespace
