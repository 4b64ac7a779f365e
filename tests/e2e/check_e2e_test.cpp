// quortela check on small set-ups, and the fatal start-up errors of a real
// start: what each tells the sysop, on which stream, with which status.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/proc_harness.h"

namespace {

using e2e::TempDir;

// The -1 lies outside the 0 to 255 of a real exit status, so a comparison with 0 or 1 also fails
// when popen gave nothing or the command did not exit normally.
struct Ran {
    int status = -1;   // exit status, -1 when it did not exit
    std::string out, err;
};

// The built door (or `binary`) in `cwd` with standard input empty, standard
// output a pipe and standard error a file; both read back.
Ran run_door(const std::string &cwd, const std::string &args, const std::string &binary = "") {
    // Standard error gets a TempDir of its own, not cwd: the door searches cwd for its files, and
    // the tests check what is in it afterwards.
    TempDir scratch;
    std::string err = scratch.file("err");
    // The shell parses this line. The quotes keep each path one word, so no path may hold a single
    // quote. args stays unquoted on purpose, so that "-P DIR" arrives as two arguments, and a path
    // in it may hold no space. The redirections belong to the door alone; when cd fails the door
    // is not run and the status is not 0.
    std::string cmd = "cd '" + cwd + "' && '" + (binary.empty() ? e2e::binary_path() : binary) +
                      "' " + args + " </dev/null 2>'" + err + "'";
    Ran r;
    // Only standard output comes through the pipe. With standard error in a file there is no
    // second pipe that could fill up and block the door while this one is being read.
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // pclose waits for the command to end, so the error file is complete when it is read below. It
    // returns a wait status, not an exit status: an exit with 1 has to be unpacked by WEXITSTATUS
    // before it compares equal to 1.
    int st = pclose(p);
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    r.err = scratch.read("err");
    return r;
}

// Sets a file's times back by whole days. The file must exist, or utimes fails; the ASSERT then
// leaves only this function, marks the test failed and lets the caller go on.
void age(const std::string &path, int days) {
    struct timeval tv[2];
    gettimeofday(&tv[0], nullptr);
    // With days = 3 this takes off 259200 seconds. tv[0] is the access time and tv[1] the
    // modification time; both get the same value.
    tv[0].tv_sec -= days * 86400L;
    tv[1] = tv[0];
    ASSERT_EQ(utimes(path.c_str(), tv), 0);
}

// Paging hours on every day, whatever today is.
std::string every_day(const std::string &hours) {
    // For "9:00 17:30" this gives seven lines from "SundayPagingHours 9:00 17:30" to the one for
    // Saturday, so a test can expect "9:00 to 17:30" without knowing the weekday it runs on.
    std::string lines;
    for (const char *d : {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"})
        lines += std::string(d) + "PagingHours " + hours + "\n";
    return lines;
}

// An empty part is found in every text, so a check with one proves nothing; a table entry that may
// be empty has to be tested for that first.
bool has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Each case builds a directory, runs check in it and compares the exit status and pieces of the
// report. The status is 0 where the door would start, even with warnings, and 1 where it would
// not. A new case is a new table entry; the loop below needs a change only for a new kind of
// check.
TEST(Check, TellsWhatAStartWouldDoOnSmallSetUps) {
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> files;  // name, contents ("@NAME": fixture)
        // Each name here must also be in files, because ageing works on a file already written.
        std::vector<std::string> stale;                           // files written 3 days before
        std::string args;                                         // "DIR" is the set-up's directory
        int status;
        // Every piece must appear in standard output, but their order is not checked. A "\n" at
        // the end of a piece pins the end of the line, so extra text after it fails the case.
        std::vector<std::string> says;                            // "DIR" replaced
    } cases[] = {
        {"a good set-up",
         {{"DOOR.SYS", "@DOOR.SYS"},
          {"QUORTELA.CFG", "SysopName Jane Doe\nSpeaker none\n" + every_day("9:00 17:30")}},
         {},
         "-PDIR",
         0,
         {"Configuration file: DIR/QUORTELA.CFG\n", "Drop file: DIR/DOOR.SYS\n",
          "  chosen as the only drop file in DIR\n", "Caller: John Smith, ",
          " minutes left, ANSI terminal\n", "Node: 1\n",
          "Line: standard input and output, raw (no --line, no SerialDevice and no socket in the drop file)\n",
          "Charset: Auto (an ANSI caller's terminal is asked whether it shows UTF-8; ",
          "): 9:00 to 17:30\n", "Speaker: none\n",
          "Chat log: off (a ChatLog line keeps a transcript of every chat)\n", "The door would start.\n"}},
        {"a stale drop file beside a fresh one",
         {{"DOOR.SYS", "@DOOR.SYS"}, {"DORINFO1.DEF", "@DORINFO1.DEF"}, {"QUORTELA.CFG", "Node 1\n"}},
         {"DOOR.SYS"},
         "-P DIR",
         0,
         {"Drop file: DIR/DORINFO1.DEF\n",
          "  passed over: DIR/DOOR.SYS: stale, written 3 days before the newest\n",
          "): none, so the sysop is never paged", "The door would start.\n"}},
        {"two fresh drop files",
         {{"DOOR.SYS", "@DOOR.SYS"}, {"DORINFO1.DEF", "@DORINFO1.DEF"}},
         {},
         "-PDIR",
         0,
         {"Drop file: DIR/DOOR.SYS\n", "  chosen as the first in order",
          "  passed over: DIR/DORINFO1.DEF: comes after DOOR.SYS\n",
          "Configuration file: none, defaults (looked for QUORTELA.CFG, "}},
        {"a bad configuration line",
         {{"DOOR.SYS", "@DOOR.SYS"}, {"QUORTELA.CFG", "SysopName Jane\nScrollDistance banana\nWibble 3\n"}},
         {},
         "-PDIR",
         0,
         {"  warning: DIR/QUORTELA.CFG line 2: ScrollDistance needs a number of lines; it stays as it was\n",
          "  warning: DIR/QUORTELA.CFG line 3: unknown keyword \"WIBBLE\"\n", "The door would start.\n"}},
        {"no drop file",
         {{"QUORTELA.CFG", "SysopName Jane\n"}},
         {},
         "-PDIR/nodes/1",
         1,
         {"Drop file: none found\n", "  DIR/nodes/1: no such directory, and not a drop file's name\n",
          "The door would not start:\n",
          "  Critical Error [door kit]: Unable to read door information (drop) file.\n",
          "  no drop file with a caller's name in DIR;",
          ". Give the drop file's directory or the file itself with -P"}},
        {"a drop file without the caller's name",
         {{"DOOR.SYS", "COM1:\r\n"}},
         {},
         "-PDIR",
         1,
         {"  passed over: DIR/DOOR.SYS: no caller's name in it\n", "The door would not start:\n"}},
        {"a console socket in a directory that is not there",
         {{"DOOR.SYS", "@DOOR.SYS"}, {"QUORTELA.CFG", "ConsoleSocket DIR/run/node%d.sock\n"}},
         {},
         "-PDIR -N4",
         0,
         {"Console: a socket DIR/run/node4.sock (mode 0600) for the sysop to attach to, and beside it "
          "the terminal the door runs on, when it is not the caller's line\n",
          "the console socket's directory DIR/run does not exist; the door serves the caller "
          "without a sysop's console socket (headless)"}},
        {"a console group that is no group",
         {{"DOOR.SYS", "@DOOR.SYS"},
          {"QUORTELA.CFG", "ConsoleSocket DIR/node%d.sock\nConsoleGroup nosuchgroupq\n"}},
         {},
         "-PDIR -N4",
         1,
         {"Console: a socket DIR/node4.sock for the sysop to attach to, and beside it "
          "the terminal the door runs on, when it is not the caller's line\n", "The door would not start:\n",
          "ConsoleGroup nosuchgroupq: no such group. Name an existing group in ConsoleGroup, or leave it "
          "out."}},
        {"a console group by number",
         {{"DOOR.SYS", "@DOOR.SYS"}, {"QUORTELA.CFG", "ConsoleSocket DIR/node%d.sock\nConsoleGroup 0\n"}},
         {},
         "-PDIR -N4",
         0,
         {"Console: a socket DIR/node4.sock (mode 0600) for the sysop to attach to, and beside it "
          "the terminal the door runs on, when it is not the caller's line\n",
          "The door would start.\n"}},
        {"a chat log, relative to the directory the door starts in",
         {{"DOOR.SYS", "@DOOR.SYS"}, {"QUORTELA.CFG", "ChatLog chat%d.log\n"}},
         {},
         "-PDIR -N4",
         0,
         {"Chat log: DIR/chat4.log, made at the first chat (mode 0600)\n", "The door would start.\n"}},
        {"a chat log that is there",
         {{"DOOR.SYS", "@DOOR.SYS"}, {"chat.log", "earlier chats\n"}, {"QUORTELA.CFG", "ChatLog DIR/chat.log\n"}},
         {},
         "-PDIR",
         0,
         {"Chat log: DIR/chat.log, appended to\n"}},
        {"a chat log in a directory that is not there",
         {{"DOOR.SYS", "@DOOR.SYS"}, {"QUORTELA.CFG", "ChatLog DIR/logs/chat.log\n"}},
         {},
         "-PDIR",
         0,
         {"Chat log: DIR/logs/chat.log cannot be made: No such file or directory; the chats would not be "
          "logged\n",
          "The door would start.\n"}},
        {"a chat log that is a directory",
         {{"DOOR.SYS", "@DOOR.SYS"}, {"QUORTELA.CFG", "ChatLog DIR\n"}},
         {},
         "-PDIR",
         0,
         {"Chat log: DIR is not a regular file; the chats would not be logged\n"}},
        {"local mode",
         {{"QUORTELA.CFG", "SysopName Jane Doe\nSystemName The Board\n"}},
         {},
         "-L --console=none",
         0,
         {"Drop file: none, local mode\n", "Caller: Jane Doe (in local mode -L asks for the name",
          "60 minutes left", "Line: none: local mode\n", "Console: none (headless)\n",
          "The door would start.\n"}},
        {"a serial port that is not there",
         {{"DOOR.SYS", "@DOOR.SYS"}, {"QUORTELA.CFG", "SerialDevice DIR/ttyS%d\n"}},
         {},
         "-PDIR",
         1,
         {"Line: serial port DIR/ttyS0, raw (SerialDevice in the configuration)\n",
          "the serial port DIR/ttyS0 does not exist"}},
    };
    // A fresh directory for each case keeps one case's drop files and configuration from being
    // found by the next. The checks are EXPECTs, so one bad case does not hide those after it.
    for (const Case &c : cases) {
        TempDir dir;
        // Puts the real path in for "DIR": with /tmp/x, "-PDIR/nodes/1" becomes
        // "-P/tmp/x/nodes/1". The argument is a copy, so the table keeps its placeholders.
        auto with_dir = [&dir](std::string s) {
            // The search starts again from the front after each replacement, so the directory's
            // own path must not contain "DIR", or the loop would never end.
            for (size_t at; (at = s.find("DIR")) != std::string::npos;) s.replace(at, 3, dir.path());
            return s;
        };
        // Fixtures are written as they are, without replacing "DIR", so that the comparison at the
        // end of the loop can be byte for byte. Only literal contents have the path put in.
        for (const auto &[name, contents] : c.files)
            dir.write(name, contents[0] == '@' ? e2e::fixture(contents.substr(1)) : with_dir(contents));
        // Ageing comes after all the writing, since a write would set the modification time to now
        // again. In the stale case DOOR.SYS ends up 3 days older than DORINFO1.DEF, which gives
        // the "3 days before the newest" in the report.
        for (const std::string &name : c.stale) age(dir.file(name), 3);
        // The door starts in the set-up's directory itself, so the relative "ChatLog chat%d.log"
        // with -N4 is expected as DIR/chat4.log.
        Ran r = run_door(dir.path(), "check " + with_dir(c.args));
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
        for (const std::string &part : c.says)
            EXPECT_TRUE(has(r.out, with_dir(part))) << c.what << ": no " << with_dir(part) << " in\n" << r.out;
        // The report is on standard output; nothing of it on standard error.
        EXPECT_EQ(r.err, "") << c.what;
        // Nothing was opened or made: no console socket, the drop file as it was.
        EXPECT_FALSE(dir.exists("run")) << c.what;
        // This has force in the cases that configure DIR/node%d.sock with -N4, where a real
        // console would make just this name.
        EXPECT_FALSE(dir.exists("node4.sock")) << c.what;
        // The same for the case with the relative ChatLog and -N4: check names the log file but
        // must leave it unmade.
        EXPECT_FALSE(dir.exists("chat4.log")) << c.what;
        for (const auto &[name, contents] : c.files) {
            // Entries with literal contents are not read back; only the drop files copied from
            // fixtures are compared.
            if (contents[0] != '@') continue;
            EXPECT_EQ(dir.read(name), e2e::fixture(contents.substr(1))) << c.what;
        }
    }
}

// A -P that leads nowhere while a drop file lies where the door starts: the
// door reads that one, which may be a stale file of another call, so it is a
// warning naming both, told by check beside the drop file and on a real start.
TEST(Check, APathGivenThatGaveNothingIsAWarningNamingTheFileUsed) {
    // In every case a good DOOR.SYS lies in the starting directory, so check is expected to
    // succeed whatever -P says; the cases differ only in whether a warning comes with it.
    struct Case {
        std::string args;      // "DIR" is the directory the door starts in
        std::string warning;   // "" none
    } cases[] = {
        {"-PDIR/nodes/9", "-P DIR/nodes/9: no such directory, and not a drop file's name"},
        {"-PDIR/nodes/DOOR32.SYS", "-P DIR/nodes/DOOR32.SYS: no such file"},
        {"-PDIR/empty", "-P DIR/empty: no drop file with a caller's name there"},
        {"-PDIR/bad/DOOR.SYS", "-P DIR/bad/DOOR.SYS: no caller's name in it"},
        {"-PDIR", ""},
        {"-PDIR/DOOR.SYS", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        TempDir dir;
        auto with_dir = [&dir](std::string s) {
            for (size_t at; (at = s.find("DIR")) != std::string::npos;) s.replace(at, 3, dir.path());
            return s;
        };
        dir.write("DOOR.SYS", e2e::fixture("DOOR.SYS"));
        // "empty" is there without a drop file and "bad" gets one without a caller's name. "nodes"
        // is left unmade on purpose: the first two cases need a path that does not exist.
        ASSERT_EQ(mkdir(dir.file("empty").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(dir.file("bad").c_str(), 0700), 0);
        dir.write("bad/DOOR.SYS", "COM1:\r\n");
        std::string args = with_dir(c.args);
        // The table holds only the first half. For "-PDIR/empty" in /tmp/x the whole is "-P
        // /tmp/x/empty: no drop file with a caller's name there; the drop file used instead is
        // /tmp/x/DOOR.SYS". An empty string stays empty and means that no warning may appear.
        std::string warning =
            c.warning.empty() ? "" : with_dir(c.warning) + "; the drop file used instead is " + dir.file("DOOR.SYS");

        Ran r = run_door(dir.path(), "check " + args);
        EXPECT_EQ(r.status, 0) << args << "\n" << r.out;
        std::string drop_part = "Drop file: " + dir.file("DOOR.SYS") + "\n";
        // Both positions must be found before the text between them can be cut out, hence the
        // ASSERTs that follow.
        size_t drop_at = r.out.find(drop_part), caller_at = r.out.find("\nCaller: ");
        ASSERT_NE(drop_at, std::string::npos) << args << "\n" << r.out;
        ASSERT_NE(caller_at, std::string::npos) << args << "\n" << r.out;
        // The + 1 keeps the newline before "Caller: " in the section. Without it a warning on the
        // section's last line would lack the "\n" the check below looks for.
        std::string drop_section = r.out.substr(drop_at, caller_at + 1 - drop_at);
        if (warning.empty()) {
            EXPECT_FALSE(has(r.out, "warning:")) << args << "\n" << r.out;
        } else {
            // Once, with the drop file.
            EXPECT_TRUE(has(drop_section, "\n  warning: " + warning + "\n")) << args << "\n" << r.out;
            // First and last occurrence at the same place means there is just one; the check
            // before this one has already shown that there is at least one.
            EXPECT_EQ(r.out.find("warning:"), r.out.rfind("warning:")) << r.out;
            // This looks at the table's text, not the expanded path, so the temporary directory's
            // name cannot affect the choice. substr(2) drops the "-P", and the path followed by a
            // colon may then occur only once, inside the warning.
            if (has(c.args, "nodes")) {   // a path not there: not also on a line of its own
                EXPECT_EQ(r.out.find(args.substr(2) + ":"), r.out.rfind(args.substr(2) + ":")) << r.out;
            }
        }

        // A real start says it on standard error (not the caller's line
        // here) and goes on; standard input at its end is a lost carrier.
        r = run_door(dir.path(), args + " --console=none");
        // Status 1 is expected in all seven cases, with or without a warning, because each run
        // gets past the drop file and then ends on the lost carrier.
        EXPECT_EQ(r.status, 1) << args << ": " << r.err;
        // The space matters: the warning writes "-P " before the path, while the arguments in this
        // table have the path joined to -P.
        if (warning.empty())
            EXPECT_FALSE(has(r.err, "-P ")) << args << ": " << r.err;
        else
            EXPECT_TRUE(has(r.err, "quortela: " + warning + "\n")) << args << ": " << r.err;
    }
}

// What a page would do and who can reach the sysop's console.
TEST(Check, SaysWhetherTheCallerPagesWhatAPageStartsAndWhoMayAttach) {
    // One directory serves both runs: first without a configuration, for the defaults, then with
    // one that sets PageNotify and ConsoleGroup.
    TempDir dir;
    dir.write("DOOR.SYS", e2e::fixture("DOOR.SYS"));
    Ran r = run_door(dir.path(), "check -P" + dir.path());
    EXPECT_TRUE(has(r.out, "Start: the chat opens at once (no -PAGE, so the caller does not page)\n")) << r.out;
    EXPECT_TRUE(has(r.out, "Page notification: none (a PageNotify line names a command started when a page "
                           "rings)\n"))
        << r.out;
    // Builds the wording expected for the current account, such as "the user jane (uid 1000)". A
    // uid without a passwd entry, as can happen in a container, gives "the user (uid 1000)".
    std::string user = "the user ";
    if (const struct passwd *pw = getpwuid(geteuid())) user += std::string(pw->pw_name) + " ";
    user += "(uid " + std::to_string(geteuid()) + ")";
    EXPECT_TRUE(has(r.out, "Who may attach: " + user + " alone (a ConsoleGroup line lets a group in too)\n"))
        << r.out;

    // The test's own group is used because its gid is at hand on any machine, but it must have a
    // name to write into ConsoleGroup. The result lies in storage that another group lookup in
    // this process may overwrite, and gr is read until the last check, so put no such lookup in
    // between.
    const struct group *gr = getgrgid(getegid());
    ASSERT_NE(gr, nullptr);
    dir.write("QUORTELA.CFG", "PageNotify /usr/local/bin/quortela-page /var/log/pages.log\nConsoleGroup " +
                                  std::string(gr->gr_name) + "\n");
    // "-PAGE" also begins with -P. The run passes only if it is taken as the paging option and not
    // as a drop file path "AGE", with the real -P after it still obeyed.
    r = run_door(dir.path(), "check -PAGE -P" + dir.path());
    EXPECT_TRUE(has(r.out, "Start: -PAGE given, the caller pages the sysop first\n")) << r.out;
    EXPECT_TRUE(has(r.out, "Page notification: /usr/local/bin/quortela-page /var/log/pages.log (started when a "
                           "page rings)\n"))
        << r.out;
    EXPECT_TRUE(has(r.out, "Who may attach: " + user + " and the members of the group " + gr->gr_name +
                               " (gid " + std::to_string(getegid()) + ")\n"))
        << r.out;
}

// Both forms run on the same directory, so the paths in the two reports agree and the whole output
// can be compared. The last check is needed because two empty outputs would be equal too.
TEST(Check, TheOptionFormSaysTheSame) {
    TempDir dir;
    dir.write("DOOR.SYS", e2e::fixture("DOOR.SYS"));
    Ran a = run_door(dir.path(), "check -P" + dir.path());
    Ran b = run_door(dir.path(), "-P" + dir.path() + " --check");
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(a.out, b.out);
    EXPECT_TRUE(has(a.out, "Drop file: " + dir.path() + "/DOOR.SYS\n")) << a.out;
}

TEST(Check, FindsTheConfigurationBesideTheProgram) {
    // The door copied into its own directory with its QUORTELA.CFG, started
    // from another directory (as WWIV and Mystic do).
    TempDir door_dir, node_dir;
    // The copy has a directory of its own, so a configuration beside the built program plays no
    // part. cp carries over the execute permission that running the copy needs.
    std::string copy = door_dir.file("quortela");
    std::string cmd = "cp '" + e2e::binary_path() + "' '" + copy + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The name doubles as a marker: in local mode the report shows SysopName as the caller, so
    // finding it there proves that this file was read and not just listed.
    door_dir.write("QUORTELA.CFG", "SysopName Beside The Door\n");
    Ran r = run_door(node_dir.path(), "check -L", copy);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "Configuration file: " + door_dir.path() + "/QUORTELA.CFG\n")) << r.out;
    EXPECT_TRUE(has(r.out, "Caller: Beside The Door")) << r.out;

    // One in the current directory comes first.
    node_dir.write("QUORTELA.CFG", "SysopName In The Node\n");
    // The file beside the program is still in place, so this run shows which of the two is
    // preferred.
    r = run_door(node_dir.path(), "check -L", copy);
    EXPECT_TRUE(has(r.out, "Configuration file: " + node_dir.path() + "/QUORTELA.CFG\n")) << r.out;

    // -C wins; one that is not there is a warning, also on a real start.
    r = run_door(node_dir.path(), "check -L -C " + node_dir.file("NONE.CFG"), copy);
    // Both other configurations still exist at this point, yet the warning speaks of defaults: a
    // missing file named with -C is not made good by one found through the search.
    EXPECT_TRUE(has(r.out, "  warning: configuration file " + node_dir.file("NONE.CFG") +
                               " not found; the door starts with its defaults\n"))
        << r.out;
}

// The directory has a configuration but never a drop file, so all four ways of naming one must
// fail. The second configuration line is wrong on purpose, to show that its warning still comes
// out, and comes before the fatal error.
TEST(FatalStartUp, TextOnStandardOutputAndWhatWasTriedOnStandardError) {
    TempDir dir;
    dir.write("QUORTELA.CFG", "SysopName Jane\nBogus line\n");
    const std::string text = "Critical Error [door kit]: Unable to read door information (drop) file.";
    struct Case {
        std::string args;
        std::string line_end;   // CR LF where standard output is the caller's line
        std::string detail;
    } cases[] = {
        {"-P" + dir.path() + "/nodes/1", "\r\n",
         dir.path() + "/nodes/1: no such directory, and not a drop file's name"},
        {"-P " + dir.path(), "\r\n", "no drop file with a caller's name in " + dir.path() + "."},
        {"-P" + dir.path() + "/DOOR.SYS", "\r\n", dir.path() + "/DOOR.SYS: no such file"},
        {"-P" + dir.path() + " --line=tcp:127.0.0.1:9", "\n", "with -P"},
    };
    // In the first three cases standard output is the caller's line and the text ends in CR LF.
    // The fourth gives the door a line of its own with --line, so there a plain newline is
    // expected.
    for (const Case &c : cases) {
        Ran r = run_door(dir.path(), c.args);
        // A real start without a drop file is expected to exit with 0, whereas check reports the
        // same condition with 1.
        EXPECT_EQ(r.status, 0) << c.args;
        // Compared whole, not searched: any warning or detail that strayed onto standard output
        // would fail here.
        EXPECT_EQ(r.out, text + c.line_end) << c.args;
        // The configuration's warning, then the one line of the fatal error.
        EXPECT_TRUE(has(r.err, "quortela: " + dir.path() + "/QUORTELA.CFG line 2: unknown keyword \"BOGUS\"\n"))
            << r.err;
        // The leading "\n" demands that something was printed before this line, which is how the
        // order after the configuration's warning is checked. The opening words are the same in
        // all four cases; only the detail differs.
        EXPECT_TRUE(has(r.err, "\nquortela: no drop file with a caller's name in ")) << r.err;
        EXPECT_TRUE(has(r.err, c.detail)) << c.args << ": " << r.err;
        EXPECT_TRUE(has(r.err, "-L for local mode.\n")) << r.err;
    }
}

}  // namespace
