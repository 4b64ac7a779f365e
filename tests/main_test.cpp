// Start-up: the command-line table, the local-mode name prompt, cap_names,
// strzcpy, the before-exit hook and the fields main corrects after od_init.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kit/kit_internal.h"
#include "quortela/door.h"
#include "tests/support/door_harness.h"

namespace {

constexpr uint16_t kEscape = 0x011B;
constexpr uint16_t kEnter = 0x1C0D;

TEST(CapNames, CapitalisesWordsAfterBlanksOnly) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"jOHN  sMITH", "John  Smith"},
        {"o'BRIEN", "O'brien"},
        {"mary-ANN", "Mary-ann"},
        {"bOB\tjONES", "Bob\tjones"},       // a tab starts no word
        {" lEAD", " Lead"},
        {"\x81XY \x9az", "\x81xy \x9az"},   // letters beyond A..Z stay as they are
        {"", ""},
    };
    for (const auto &c : cases) {
        char buf[64];
        std::strcpy(buf, c.in);
        cap_names(buf);
        EXPECT_STREQ(buf, c.out) << "input: " << c.in;
    }
}

TEST(Strzcpy, CopiesFromBegUpToEndCharacters) {
    std::string seventy(70, 'x');
    struct Case {
        std::string src;
        int beg, end;
        std::string out;
    } cases[] = {
        {"-Pabc", 2, 59, "abc"},
        {"-P", 2, 59, ""},
        {"-", 2, 59, ""},          // shorter than beg: empty, never read past its end
        {"", 2, 59, ""},
        {"-C" + seventy, 2, 59, std::string(59, 'x')},
        {"-Nabc", 2, 0, ""},
    };
    for (const auto &c : cases) {
        char dest[61];
        std::memset(dest, '#', sizeof dest);
        strzcpy(dest, c.src.c_str(), static_cast<int16_t>(c.beg), static_cast<int16_t>(c.end));
        EXPECT_EQ(std::string(dest), c.out) << "src: " << c.src;
    }
}

TEST(ExitFunc, HandsBackOnlyATakenTime) {
    door_reset();
    od_control = OdControl{};
    od_control.user_timelimit = 12;
    exit_func();
    EXPECT_EQ(od_control.user_timelimit, 12);  // without -S nothing changes

    time_limit = 45;
    exit_func();
    EXPECT_EQ(od_control.user_timelimit, 45);

    // -S given, but the door ends before start-up took the time: a -1 must
    // never reach the drop file.
    time_limit = -1;
    od_control.user_timelimit = 20;
    exit_func();
    EXPECT_EQ(od_control.user_timelimit, 20);
    door_reset();
}

// A local run: the name prompt is answered, the sysop's Escape ends the
// chat at once.
int local_run(DoorHarness &h, std::vector<std::string> args, const std::string &typed = "Test\n") {
    h.config_line("SysopName Jane Doe");
    h.console_input(typed);
    h.console().press(kEscape);
    return h.run(args);
}

TEST(CommandLine, DefaultsBeforeInit) {
    DoorHarness h;
    EXPECT_EQ(local_run(h, {"-L"}), 10);
    EXPECT_TRUE(od_control.od_disable & DIS_BPS_SETTING);
    EXPECT_FALSE(od_control.od_disable & DIS_TIMEOUT_WARN);
    EXPECT_EQ(od_control.od_nocopyright, 1);
    EXPECT_EQ(od_control.od_logfile_disable, 1);
    EXPECT_EQ(od_control.od_before_exit, &exit_func);
    EXPECT_EQ(od_control.od_ker_exec, &time_slice);
    EXPECT_EQ(od_control.od_config_function, &CustomConfigFunction);
    EXPECT_STREQ(od_control.od_config_filename, "QUORTELA.CFG");
    EXPECT_EQ(od_control.key_chat, 0xFFFF);
    ASSERT_NE(od_control.od_help_text, nullptr);
    EXPECT_EQ(std::string(od_control.od_help_text),
              "  Alt: [H]angup [L]ockout [J]DOS [K]eyboard-Off [D]rop to BBS" + std::string(19, ' '));
    ASSERT_NE(od_control.od_help_text2, nullptr);
    std::string credit = od_control.od_help_text2;
    EXPECT_EQ(credit.size(), 79u);
    EXPECT_EQ(credit.rfind("QuOrTeLa v1.2", 0), 0u);
    EXPECT_EQ(page, 0);
    EXPECT_EQ(time_limit, 0);
}

TEST(CommandLine, OptionTable) {
    struct Case {
        std::vector<std::string> args;
        bool timeout_off;   // bit 0x04
        bool bps_kept;      // bit 0x10
        int time_limit_set; // time_limit after start-up is not 0
        int page;
        const char *info_path;
    } cases[] = {
        {{"-s"}, true, true, 1, 0, ""},
        {{"-S"}, true, true, 1, 0, ""},
        {{"-SX"}, false, true, 0, 0, ""},
        {{"-S2"}, false, true, 0, 0, ""},
        {{"-rdbps"}, false, false, 0, 0, ""},
        {{"-RDBPS9600"}, false, false, 0, 0, ""},
        {{"-PAGE"}, false, true, 0, 1, ""},
        {{"-pageX"}, false, true, 0, 1, ""},
        {{"-PAG"}, false, true, 0, 0, "AG"},
        {{"-Pxyz", "-P"}, false, true, 0, 0, ""},   // the last one wins
        {{"-P", "/bbs/node1"}, false, true, 0, 0, "/bbs/node1"},  // the value as the next argument
        {{"-p", "ab", "-S"}, true, true, 1, 0, "ab"},
        {{"-P", "-S"}, true, true, 1, 0, ""},       // an option is never taken as the value
        {{"-Px", "y"}, false, true, 0, 0, "x"},      // a joined value takes no other
        {{"-X", "-Q", "whatever"}, false, true, 0, 0, ""},
    };
    for (const auto &c : cases) {
        DoorHarness h;
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "-L");
        std::string what = ::testing::PrintToString(c.args);
        // The page's continue prompt (outside paging hours) takes Enter.
        if (c.page) h.console().press(kEnter);
        EXPECT_EQ(local_run(h, args), 10) << what;
        EXPECT_EQ((od_control.od_disable & DIS_TIMEOUT_WARN) != 0, c.timeout_off) << what;
        EXPECT_EQ((od_control.od_disable & DIS_BPS_SETTING) != 0, c.bps_kept) << what;
        EXPECT_EQ(time_limit != 0, c.time_limit_set != 0) << what;
        EXPECT_EQ(page, c.page) << what;
        EXPECT_STREQ(od_control.info_path, c.info_path) << what;
    }
}

TEST(CommandLine, NodeAndConfigurationName) {
    struct Case {
        std::vector<std::string> args;
        int node;
    } cases[] = {
        {{"-N7"}, 7}, {{"-n12abc"}, 12}, {{"-N0"}, 1}, {{"-Nx"}, 1}, {{"-N3", "-N"}, 3},
    };
    for (const auto &c : cases) {
        DoorHarness h;
        std::vector<std::string> args = c.args;
        args.push_back("-L");
        EXPECT_EQ(local_run(h, args), 10);
        EXPECT_EQ(od_control.od_node, c.node) << ::testing::PrintToString(c.args);
    }

    {
        DoorHarness h;
        EXPECT_EQ(local_run(h, {"-L", "-N", "5", "-c", "MY.CFG"}), 10);
        EXPECT_EQ(od_control.od_node, 5);
        EXPECT_STREQ(config_file_name, "MY.CFG");
    }

    DoorHarness h;
    std::string long_name = "-C" + std::string(70, 'c');
    EXPECT_EQ(local_run(h, {"-L", long_name}), 10);
    EXPECT_EQ(std::string(config_file_name), std::string(59, 'c'));
}

TEST(CommandLine, ConfigurationFileNamedByMinusC) {
    DoorHarness h;
    h.write_file("OTHER.CFG", "ScrollDistance 4\r\n");
    h.config_line("ScrollDistance 6");
    EXPECT_EQ(local_run(h, {"-L", "-COTHER.CFG"}), 10);
    EXPECT_EQ(scroll_distance, 4);
}

TEST(NamePrompt, PromptTextAndCapitalisation) {
    DoorHarness h;
    EXPECT_EQ(local_run(h, {"-L"}, "jOHN  sMITH\n"), 10);
    EXPECT_STREQ(od_control.user_name, "John  Smith");
    EXPECT_EQ(h.console_output(), "\n\rQuOrTeLa v1.2\n\rStarting in local mode input your name:");
}

TEST(NamePrompt, LengthLimits) {
    std::string s34(34, 'a'), s35(35, 'b'), s40(40, 'c');
    struct Case {
        std::string typed, name;
    } cases[] = {
        {s34 + "\n", "A" + std::string(33, 'a')},
        {s35 + "\n", "B" + std::string(33, 'b')},
        {s40 + "\n", "C" + std::string(33, 'c')},
        {"bob\r", "Bob"},
        {"bob", "Bob"},  // input ends before a line end: what was read stays
    };
    for (const auto &c : cases) {
        DoorHarness h;
        EXPECT_EQ(local_run(h, {"-L"}, c.typed), 10);
        EXPECT_EQ(std::string(od_control.user_name), c.name) << c.typed;
    }
}

TEST(NamePrompt, TakesPrintableCharactersOnly) {
    struct Case {
        std::string typed, name;
    } cases[] = {
        {"\x1b" "bob\n", "Ob"},                 // Escape and the Alt key's letter
        {"bo\x1b[Ab\n", "Bob"},                 // a cursor key
        {"b\x1bOPob\n", "Bob"},                 // a function key
        {"b\x1b[15~ob\n", "Bob"},
        {"jo\x01\x7f\bhn\tx\n", "Johnx"},       // control keys and DEL
        {"ann\x1b\n", "Ann"},                    // Escape before Enter: Enter still ends it
        {"ann\x1b[1", "Ann"},                     // input ends inside a sequence
        {"J\xfcrgen\n", "J\xfcrgen"},            // bytes above 127 are characters
    };
    for (const auto &c : cases) {
        DoorHarness h;
        EXPECT_EQ(local_run(h, {"-L"}, c.typed), 10);
        EXPECT_EQ(std::string(od_control.user_name), c.name) << ::testing::PrintToString(c.typed);
    }
    // The 35-character limit counts what is stored, not what was dropped.
    DoorHarness h;
    EXPECT_EQ(local_run(h, {"-L"}, std::string(10, '\x02') + std::string(34, 'a') + "\n"), 10);
    EXPECT_EQ(std::string(od_control.user_name), "A" + std::string(33, 'a'));
}

TEST(NamePrompt, AskedAgainForEveryMinusL) {
    // The rest of a long line is discarded, not read by the second prompt.
    DoorHarness h;
    EXPECT_EQ(local_run(h, {"-L", "-L"}, std::string(40, 'x') + "\nmary-ANN\n"), 10);
    EXPECT_STREQ(od_control.user_name, "Mary-ann");
    std::string prompt = "\n\rQuOrTeLa v1.2\n\rStarting in local mode input your name:";
    EXPECT_EQ(h.console_output(), prompt + prompt);
}

TEST(NamePrompt, EnterAloneGivesTheSysopsName) {
    DoorHarness h;
    EXPECT_EQ(local_run(h, {"-L"}, "\n"), 10);
    EXPECT_STREQ(od_control.user_name, "Jane Doe");
}

TEST(StartUp, MinusSHandsBackTheCappedTime) {
    DoorHarness h;
    CallerSetup caller;
    caller.door_sys = true;
    caller.minutes = 90;
    h.remote_caller(caller);
    h.config_line("MaximumDoorTime 30");
    h.console().press(kEscape);
    EXPECT_EQ(h.run({"-S"}), 10);
    EXPECT_EQ(time_limit, 30);
    EXPECT_EQ(od_control.user_timelimit, 30);
    std::string written = h.read_file("DOOR.SYS");
    // Line 19 of DOOR.SYS holds the minutes left.
    size_t pos = 0;
    for (int line = 1; line < 19; ++line) pos = written.find("\r\n", pos) + 2;
    EXPECT_EQ(written.substr(pos, 4), "30\r\n");
}

TEST(StartUp, WithoutMinusSTheKitsTimeStands) {
    DoorHarness h;
    CallerSetup caller;
    caller.door_sys = true;
    caller.minutes = 90;
    h.remote_caller(caller);
    h.config_line("MaximumDoorTime 30");
    h.console().press(kEscape);
    EXPECT_EQ(h.run({}), 10);
    EXPECT_EQ(time_limit, 0);
    // The minutes the cap took are given back by the kit itself.
    EXPECT_EQ(od_control.user_timelimit, 90);
}

// The door's globals (those a test can see) as the process started with
// them, before any test ran.
struct DoorGlobals {
    int16_t page, time_limit;
    std::string config_file;
    int8_t top[2], bottom[2], bar_line, bar_colour, window_colour[2], cursor_window;
    int16_t cursor_line[2], cursor_col[2], word_length[2], command[2];
    std::string word[2], line[2];
    uint8_t key;
    int16_t scroll_distance, old_chat_key;
    const char *before_shell, *after_shell;
    OdWindow *shell;
    int8_t shell_colours[3];

    bool operator==(const DoorGlobals &) const = default;
};

DoorGlobals door_globals() {
    return {page, time_limit, config_file_name,
            {top_line[0], top_line[1]}, {bottom_line[0], bottom_line[1]}, bar_line, bar_colour,
            {window_colour[0], window_colour[1]}, cursor_window, {cursor_line[0], cursor_line[1]},
            {cursor_col[0], cursor_col[1]}, {word_length[0], word_length[1]},
            {command[0], command[1]}, {current_word[0], current_word[1]},
            {line_text[0], line_text[1]}, key, scroll_distance, old_chat_key, before_shell_text,
            after_shell_text, shell_window,
            {shell_window_boarder, shell_window_title, shell_window_text}};
}
const DoorGlobals globals_at_start = door_globals();

// A whole call with a taken time, an other configuration file, both sides
// typing and a window scrolled changes the door's globals; door_reset puts
// every one back as the process had it.
TEST(StartUp, DoorResetGivesTheGlobalsTheProcessStartedWith) {
    DoorHarness h;
    CallerSetup caller;
    caller.door_sys = true;
    h.remote_caller(caller);
    h.write_file("OTHER.CFG", "SysopName Jane Doe\r\nMaximumDoorTime 30\r\n");
    std::string lines;
    for (int i = 1; i <= 12; ++i) lines += "line " + std::to_string(i) + "\r";
    h.line().type_at(100, lines + "half");
    h.console().press_at(200, 'x');
    h.console().press_at(300, kEscape);
    EXPECT_EQ(h.run({"-S", "-COTHER.CFG"}), 10);
    EXPECT_FALSE(door_globals() == globals_at_start);
    EXPECT_EQ(time_limit, 30);
    EXPECT_STREQ(config_file_name, "OTHER.CFG");

    door_reset();
    DoorGlobals after = door_globals();
    EXPECT_EQ(after.page, globals_at_start.page);
    EXPECT_EQ(after.time_limit, globals_at_start.time_limit);
    EXPECT_EQ(after.config_file, globals_at_start.config_file);
    EXPECT_EQ(after.word[0], globals_at_start.word[0]);
    EXPECT_EQ(after.line[0], globals_at_start.line[0]);
    EXPECT_EQ(after.cursor_line[0], globals_at_start.cursor_line[0]);
    EXPECT_TRUE(after == globals_at_start);
}

TEST(StartUp, RipCallerGetsTheSplitScreenWithoutAnsi) {
    DoorHarness h;
    h.with_line();
    h.write_file("CUSTOM.DAT", "Rip Caller\r\nN\r\nY\r\n20\r\n");
    h.config_line("SysopName Jane Doe");
    h.config_line("CustomFileName CUSTOM.DAT");
    h.config_line("CustomFileLine UserName");
    h.config_line("CustomFileLine ANSI");
    h.config_line("CustomFileLine RIP");
    h.config_line("CustomFileLine MinutesLeft");
    h.console().press(kEscape);
    EXPECT_EQ(h.run({}), 10);
    EXPECT_EQ(od_control.user_rip, 1);
    EXPECT_EQ(od_control.user_ansi, 1);
    EXPECT_NE(h.sent().find("Top : Rip Caller  Bottom : Jane Doe|#|#|#"), std::string::npos);
}

// The door's long options, through the real program.
std::string run_binary(const std::string &args, int &status, const std::string &err = "/dev/null") {
    std::string cmd = std::string(QUORTELA_BINARY) + " " + args + " </dev/null 2>" + err;
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    if (!p) return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    status = pclose(p);
    return out;
}

TEST(LongOptions, VersionAndHelp) {
    int status = -1;
    std::string out = run_binary("--version", status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(out, "QuOrTeLa v1.2\n");

    // An unknown short argument before it says nothing.
    out = run_binary("-X whatever --version", status);
    EXPECT_EQ(out, "QuOrTeLa v1.2\n");

    out = run_binary("--help", status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const char *opt : {"-L", "-PAGE", "-P<path>", "-N<node>", "-C<file>", "-S", "-RDBPS",
                            "--line=", "--console=", "--charset=", "ChatLog PATH"})
        EXPECT_NE(out.find(opt), std::string::npos) << opt;
}

// Standard output and standard error of the real program, apart.
struct Ran {
    int status = -1;
    std::string out, err;
};
Ran run_binary_apart(const std::string &args) {
    char path[] = "/tmp/quortela-err-XXXXXX";
    int fd = mkstemp(path);
    Ran r;
    if (fd < 0) return r;
    close(fd);
    r.out = run_binary(args, r.status, path);
    FILE *f = std::fopen(path, "r");
    char buf[512];
    size_t n;
    while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0) r.err.append(buf, n);
    if (f) std::fclose(f);
    unlink(path);
    return r;
}

TEST(LongOptions, MistypedOrBadValueStopsWithStatus2) {
    struct Case {
        const char *args;
        const char *named;   // in the one line on standard error
    } cases[] = {
        {"--lines=listen:2323", "unknown option --lines=listen:2323"},
        {"--LINE=listen:2323", "unknown option --LINE=listen:2323"},
        {"--Help", "unknown option --Help"},
        {"--line", "unknown option --line"},
        {"-L --line=", "--line="},
        {"--line=listen:abc", "--line=listen:abc"},
        {"--console=pts/3", "pts/3"},
        {"--charset=latin1", "latin1"},
        {"--charset=utf8 --consle=none", "--consle=none"},
    };
    for (const Case &c : cases) {
        // Before -L asks for a name.
        Ran r = run_binary_apart(std::string(c.args) + " -PAGE");
        ASSERT_TRUE(WIFEXITED(r.status)) << c.args;
        EXPECT_EQ(WEXITSTATUS(r.status), 2) << c.args;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find("quortela --help"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // Nothing of it goes to standard output: under a stdio BBS that is
        // the caller's line.
        EXPECT_EQ(r.out, "") << c.args;
    }
}

}  // namespace

namespace {

// A bare first word two letters or fewer from a command is a slip: one line
// naming the nearest command, status 2, nothing on standard output (a door
// started by it would have taken the sysop's terminal for a caller's line).
TEST(Subcommands, MistypedCommandWordStopsWithStatus2) {
    struct Case {
        const char *args;
        const char *line;   // the whole of standard error
    } cases[] = {
        {"atach 3", "quortela: unknown command 'atach' (did you mean 'attach'?)\n"},
        {"wacth", "quortela: unknown command 'wacth' (did you mean 'watch'?)\n"},
        {"chek -P/bbs/node1", "quortela: unknown command 'chek' (did you mean 'check'?)\n"},
        {"nodez --json", "quortela: unknown command 'nodez' (did you mean 'nodes'?)\n"},
        {"attachh", "quortela: unknown command 'attachh' (did you mean 'attach'?)\n"},
        {"Nodes", "quortela: unknown command 'Nodes' (did you mean 'nodes'?)\n"},
        {"wat", "quortela: unknown command 'wat' (did you mean 'watch'?)\n"},
        // One letter off "web"; two ("wa", "wbe") is any short word.
        {"wev --url", "quortela: unknown command 'wev' (did you mean 'web'?)\n"},
        // Before a long option is looked at.
        {"chekc --version", "quortela: unknown command 'chekc' (did you mean 'check'?)\n"},
    };
    for (const Case &c : cases) {
        Ran r = run_binary_apart(c.args);
        ASSERT_TRUE(WIFEXITED(r.status)) << c.args;
        EXPECT_EQ(WEXITSTATUS(r.status), 2) << c.args;
        EXPECT_EQ(r.err, c.line) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

// Other bare words stay ignored, as BBSes pass words of their own: the door
// goes on to its options (here --version).
TEST(Subcommands, OtherBareWordsAreStillIgnored) {
    for (const char *word : {"hello", "1", "COM1", "/bbs/node1", "chat", "attachment", "wa",
                             "DOOR.SYS", "nodesnodes", "-X", "wbe", "ab"}) {
        Ran r = run_binary_apart(std::string(word) + " --version");
        ASSERT_TRUE(WIFEXITED(r.status)) << word;
        EXPECT_EQ(WEXITSTATUS(r.status), 0) << word << ": " << r.err;
        EXPECT_EQ(r.out, "QuOrTeLa v1.2\n") << word;
        EXPECT_EQ(r.err, "") << word;
    }
}

}  // namespace
