// What other local users can do to the BBS's doors and its sysop's tools,
// tried as they would: a directory made first where the door wants its
// console, a fake door that waits for the sysop's keys, a ConsoleGroup
// member who reaches for the shell key, a user outside the group. Other
// users are made for the test (root only; skipped elsewhere), and the
// console directories live in a private QUORTELA_TMPDIR that works as /tmp.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pc/console_wire.h"
#include "tests/support/other_user.h"
#include "tests/support/proc_harness.h"

namespace {

using e2e::DoorRun;
using e2e::ToolRun;
using other_user::Account;

#if defined(QUORTELA_HAVE_VTERM)

const char kBar[] = "Top : John Smith  Bottom : Jane Doe";

std::string uid_text(uid_t uid) { return std::to_string(static_cast<unsigned long>(uid)); }

// "user qtmal123 (1002)", as the door and the tools name a user.
std::string words(const Account &a) { return "user " + a.name + " (" + uid_text(a.uid) + ")"; }

// A scratch directory that works as /tmp does: anyone may make a directory
// in it, nobody may remove another's.
struct SharedTmp {
    e2e::TempDir dir;
    SharedTmp() { chmod(dir.path().c_str(), 01777); }
    std::string of(const Account &a) const { return dir.path() + "/quortela-" + uid_text(a.uid); }
};

// The users of the tests: the BBS's, an attacker's, a second sysop login in
// the ConsoleGroup.
struct Cast {
    other_user::Accounts users;
    const Account *bbs = nullptr, *mallory = nullptr, *sysop = nullptr;
    gid_t group = static_cast<gid_t>(-1);
    std::string group_name;

    bool make(bool bbs_in_group = true) {
        if (!users.possible()) return false;
        bbs = users.add("bbs");
        mallory = users.add("mal");
        sysop = users.add("sys");
        group = users.add_group("sop", &group_name);
        return bbs && mallory && sysop && group != static_cast<gid_t>(-1) &&
               users.add_to_group(sysop, group) && (!bbs_in_group || users.add_to_group(bbs, group));
    }
};

#define NEED_USERS(cast, ...)                                                          \
    if (!(cast).users.possible()) GTEST_SKIP() << (cast).users.why_not();             \
    ASSERT_TRUE((cast).make(__VA_ARGS__)) << "the test's users could not be made"

// The BBS's door for node 1, run as `who`: the caller on stdio, no console
// named, the console directory in `tmp`.
bool start_door(DoorRun &run, const Account &who, const SharedTmp &tmp,
                const std::vector<std::string> &config = {}) {
    run.drop_file("DOOR.SYS", e2e::door_sys());
    run.config(config);
    run.env("QUORTELA_TMPDIR", tmp.dir.path());
    run.run_as(who);
    run.caller_on_stdio();
    run.console_as_configured();
    return run.start({"-P" + run.dir().path(), "-N1"});
}

bool caller_served(DoorRun &run) {
    return run.wait([&] { return run.caller_screen().row_text(12).find("Top : John Smith") != std::string::npos; });
}

// A fake door: a process of `who` that listens on `path`, tells every client
// of a page at once, and hands the test everything any client sent it.
class FakeDoor {
public:
    FakeDoor(const Account &who, const std::string &path, const std::string &reason = "help") {
        int p[2];
        if (pipe(p) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(p[0]);
            if (!other_user::become(who)) _exit(125);
            serve(path, reason, p[1]);
            _exit(0);
        }
        close(p[1]);
        from_ = p[0];
        fcntl(from_, F_SETFL, O_NONBLOCK);
        for (int i = 0; i < 200 && access(path.c_str(), F_OK) != 0; ++i) usleep(10000);
    }
    ~FakeDoor() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (from_ >= 0) close(from_);
    }
    // Everything clients sent so far.
    const std::string &heard() {
        char buf[4096];
        ssize_t n;
        while ((n = read(from_, buf, sizeof buf)) > 0) heard_.append(buf, static_cast<size_t>(n));
        return heard_;
    }

private:
    static void serve(const std::string &path, const std::string &reason, int out) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        umask(0);
        if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) _exit(3);
        std::string page = wire::message({"page", "1", "John Smith", reason}) +
                           wire::message({"state", "1", "chat", "45", "0", "John Smith"});
        std::vector<pollfd> fds = {{fd, POLLIN, 0}};
        for (;;) {
            if (poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents) {
                int c = accept(fd, nullptr, nullptr);
                if (c >= 0) {
                    ssize_t ignored = send(c, page.data(), page.size(), MSG_NOSIGNAL);
                    (void)ignored;
                    fds.push_back({c, POLLIN, 0});
                }
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                char buf[1024];
                ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
                if (n > 0) {
                    ssize_t ignored = write(out, buf, static_cast<size_t>(n));
                    (void)ignored;
                } else {
                    close(fds[i].fd);
                    fds.erase(fds.begin() + static_cast<long>(i));
                    break;
                }
            }
        }
    }

    pid_t pid_ = -1;
    int from_ = -1;
    std::string heard_;
};

// One of the sysop's tools run as `who` until it ends or `until` shows in
// its output (then it is stopped); what it printed.
std::string tool_output(const Account *who, const std::vector<std::string> &args, const SharedTmp &tmp,
                        const std::function<bool(const std::string &)> &until = nullptr,
                        const std::vector<e2e::Endpoint *> &others = {}) {
    ToolRun tool;
    if (who) tool.run_as(*who);
    if (!tool.start(args, tmp.dir.path())) return "(the tool did not start)";
    if (until) {
        tool.wait([&] { return until(tool.output()); }, others);
        tool.process().signal(SIGTERM);
    }
    tool.wait_exit();
    return tool.output();
}

// Another user made the door's console directory first, in each of the ways
// one can: the door still takes its caller, headless, and says why in right
// words; the BBS's own tools refuse the place and name its owner.
TEST(ConsoleTrust, AnotherUsersDirectoryLeavesTheDoorHeadlessAndTheToolsRefuse) {
    Cast cast;
    NEED_USERS(cast);
    struct Case {
        const char *what;
        std::function<int(const std::string &)> make;  // run as mallory
        const char *door_says;                         // after the path
    };
    const std::vector<Case> cases = {
        {"a symbolic link", [](const std::string &d) { return symlink("/tmp", d.c_str()); },
         " is a symbolic link, owned by "},
        {"a directory 0755", [](const std::string &d) { return mkdir(d.c_str(), 0755); }, " is owned by "},
        {"a directory 0700", [](const std::string &d) { return mkdir(d.c_str(), 0700); }, " is owned by "},
        {"a plain file", [](const std::string &d) { return close(creat(d.c_str(), 0644)); },
         " is a plain file, owned by "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SharedTmp tmp;
        std::string dir = tmp.of(*cast.bbs);
        ASSERT_EQ(other_user::run_as(*cast.mallory, [&] { return c.make(dir) == 0 ? 0 : 1; }), 0);

        DoorRun run;
        ASSERT_TRUE(start_door(run, *cast.bbs, tmp)) << run.diagnostics();
        ASSERT_TRUE(caller_served(run)) << run.diagnostics();
        std::string reason = "console directory " + dir + c.door_says + words(*cast.mallory);
        EXPECT_TRUE(run.wait([&] { return run.stderr_text().find(reason) != std::string::npos; }))
            << reason << "\n" << run.diagnostics();
        EXPECT_NE(run.stderr_text().find("headless"), std::string::npos) << run.stderr_text();
        EXPECT_EQ(run.stderr_text().find("is not a directory"), std::string::npos) << run.stderr_text();
        EXPECT_FALSE(run.process().ended()) << "the door ended";

        // The BBS's sysop, logged in as the BBS's user, is told whose the
        // place is.
        std::string nodes = tool_output(cast.bbs, {"nodes"}, tmp);
        EXPECT_NE(nodes.find(words(*cast.mallory)), std::string::npos) << nodes;
        EXPECT_NE(nodes.find("refused"), std::string::npos) << nodes;
        run.process().signal(SIGTERM);
        EXPECT_EQ(run.wait_exit(), 1) << run.diagnostics();
    }
}

// A fake door: another user's socket where the BBS's doors are looked for,
// or one moved into the BBS's own directory. The tools refuse it, and not a
// byte of the sysop's reaches it.
TEST(ConsoleTrust, AFakeDoorGetsNoKey) {
    Cast cast;
    NEED_USERS(cast);
    {
        SCOPED_TRACE("in a directory the attacker made first");
        SharedTmp tmp;
        std::string dir = tmp.of(*cast.bbs);
        ASSERT_EQ(other_user::run_as(*cast.mallory, [&] { return mkdir(dir.c_str(), 0755); }), 0);
        FakeDoor fake(*cast.mallory, dir + "/node1.sock");
        std::string watch = tool_output(cast.bbs, {"watch"}, tmp, [&](const std::string &o) {
            return o.find("refused") != std::string::npos;
        });
        EXPECT_NE(watch.find("is owned by " + words(*cast.mallory)), std::string::npos) << watch;
        EXPECT_EQ(watch.find("pages"), std::string::npos) << watch;
        std::string attach = tool_output(cast.bbs, {"attach", "1"}, tmp);
        EXPECT_NE(attach.find("is owned by " + words(*cast.mallory)), std::string::npos) << attach;
        EXPECT_EQ(fake.heard(), "");
    }
    {
        SCOPED_TRACE("moved into the BBS's own directory");
        SharedTmp tmp;
        std::string dir = tmp.of(*cast.bbs), mine = tmp.dir.file("mal");
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(chown(dir.c_str(), cast.bbs->uid, cast.bbs->gid), 0);
        ASSERT_EQ(other_user::run_as(*cast.mallory, [&] { return mkdir(mine.c_str(), 0755); }), 0);
        FakeDoor fake(*cast.mallory, mine + "/x.sock");
        // Only root could put it there; it still answers as its maker.
        ASSERT_EQ(rename((mine + "/x.sock").c_str(), (dir + "/node1.sock").c_str()), 0);
        std::string refusal = "is served by " + words(*cast.mallory) + ", not by " + words(*cast.bbs);
        std::string watch = tool_output(cast.bbs, {"watch"}, tmp, [&](const std::string &o) {
            return o.find("refused") != std::string::npos;
        });
        EXPECT_NE(watch.find(refusal), std::string::npos) << watch;
        EXPECT_EQ(watch.find("pages"), std::string::npos) << watch;
        std::string attach = tool_output(cast.bbs, {"attach", "1"}, tmp);
        EXPECT_NE(attach.find(refusal), std::string::npos) << attach;
        std::string nodes = tool_output(cast.bbs, {"nodes"}, tmp);
        EXPECT_NE(nodes.find(refusal), std::string::npos) << nodes;
        EXPECT_EQ(fake.heard(), "") << "the fake door heard the sysop";
    }
}

// The door's shell (COMSPEC) a script in `dir` that says STAND-IN SHELL and
// waits for a line; `dir` is open to the other users, who run it.
void give_stand_in_shell(DoorRun &door, e2e::TempDir &dir) {
    dir.write("shell.sh", "#!/bin/sh\necho STAND-IN SHELL\nread line\n", true);
    chmod(dir.path().c_str(), 0755);
    door.env("COMSPEC", dir.file("shell.sh"));
}

// A ConsoleGroup member sees and types what the sysop's keys do, nothing
// more: no shell as the BBS's user, no ending the door with a take-over.
TEST(ConsoleTrust, AGroupMemberGetsNoShellAndCannotEndTheDoor) {
    Cast cast;
    NEED_USERS(cast);
    SharedTmp tmp;
    e2e::TempDir shell;
    DoorRun door;
    give_stand_in_shell(door, shell);
    ASSERT_TRUE(start_door(door, *cast.bbs, tmp, {"ConsoleGroup " + cast.group_name})) << door.diagnostics();
    ASSERT_TRUE(caller_served(door)) << door.diagnostics();
    std::string sock = tmp.of(*cast.bbs) + "/node1.sock";
    ASSERT_TRUE(door.wait([&] { return access(sock.c_str(), F_OK) == 0; })) << door.diagnostics();

    // The second sysop login, following the README: attach by the BBS's user.
    ToolRun sysop;
    sysop.run_as(*cast.sysop);
    ASSERT_TRUE(sysop.start({"attach", "--user=" + cast.bbs->name}, tmp.dir.path()));
    ASSERT_TRUE(sysop.wait([&] { return sysop.screen().row_cp437(12).find(kBar) != std::string::npos; },
                           {&door.caller()}))
        << sysop.output() << door.diagnostics();
    ASSERT_TRUE(sysop.terminal().send("hi"));
    ASSERT_TRUE(door.wait([&] { return door.caller_screen().row_text(13).find("hi") != std::string::npos; }))
        << door.diagnostics();
    ASSERT_TRUE(sysop.terminal().send("\x1bj"));  // Alt-J
    EXPECT_TRUE(sysop.wait([&] { return sysop.screen().contains("Alt-J refused: no shell for a ConsoleGroup member"); },
                           {&door.caller()}))
        << sysop.screen().dump();
    EXPECT_FALSE(sysop.screen().contains("STAND-IN SHELL"));
    EXPECT_FALSE(door.caller_screen().contains("shelled to DOS"));

    // The member's take-over message is let go unanswered; the door goes on.
    int asked = -1;
    int status = other_user::run_as(*cast.sysop, [&] {
        int fd = e2e::connect_unix(sock);
        std::string hello = wire::message({"door"});
        if (fd < 0 || send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) < 0) return 2;
        char buf[64];
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return 3;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        return n > 0 && std::string(buf, static_cast<size_t>(n)).find("bye") != std::string::npos ? 4 : 0;
    });
    asked = status;
    EXPECT_EQ(asked, 0) << "the member's message was answered or not closed";
    EXPECT_FALSE(door.process().ended()) << door.diagnostics();
    EXPECT_EQ(access(sock.c_str(), F_OK), 0) << "the door gave its socket up";
    ASSERT_TRUE(sysop.terminal().send("x"));
    EXPECT_TRUE(door.wait([&] { return door.caller_screen().row_text(13).find("hix") != std::string::npos; }))
        << door.diagnostics();
}

// With ConsoleGroupShell Yes the member gets the shell, as the BBS's user.
TEST(ConsoleTrust, ConsoleGroupShellYesLetsAMemberShell) {
    Cast cast;
    NEED_USERS(cast);
    SharedTmp tmp;
    e2e::TempDir shell;
    DoorRun door;
    give_stand_in_shell(door, shell);
    ASSERT_TRUE(start_door(door, *cast.bbs, tmp, {"ConsoleGroup " + cast.group_name, "ConsoleGroupShell Yes"}))
        << door.diagnostics();
    ASSERT_TRUE(caller_served(door)) << door.diagnostics();
    ToolRun sysop;
    sysop.run_as(*cast.sysop);
    ASSERT_TRUE(door.wait([&] { return access((tmp.of(*cast.bbs) + "/node1.sock").c_str(), F_OK) == 0; }));
    ASSERT_TRUE(sysop.start({"attach", "--user=" + cast.bbs->name}, tmp.dir.path()));
    ASSERT_TRUE(sysop.wait([&] { return sysop.screen().row_cp437(12).find(kBar) != std::string::npos; },
                           {&door.caller()}))
        << sysop.output();
    ASSERT_TRUE(sysop.terminal().send("\x1bj"));
    EXPECT_TRUE(sysop.wait([&] { return sysop.screen().contains("STAND-IN SHELL"); }, {&door.caller()}))
        << sysop.screen().dump();
}

// The door's user is not in the ConsoleGroup: the console stays its own
// (0700), the door says how to fix it, and `quortela check` says the same.
// A user outside the group is told he is not in it.
TEST(ConsoleTrust, OutsideTheGroupTheConsoleStaysPrivateAndEveryoneIsToldWhy) {
    Cast cast;
    NEED_USERS(cast, false);
    SharedTmp tmp;
    std::vector<std::string> config = {"ConsoleGroup " + cast.group_name};
    std::string fix = "add " + cast.bbs->name + " to the group " + cast.group_name;
    DoorRun door;
    ASSERT_TRUE(start_door(door, *cast.bbs, tmp, config)) << door.diagnostics();
    ASSERT_TRUE(caller_served(door)) << door.diagnostics();
    std::string dir = tmp.of(*cast.bbs), sock = dir + "/node1.sock";
    ASSERT_TRUE(door.wait([&] { return access(sock.c_str(), F_OK) == 0; })) << door.diagnostics();
    EXPECT_TRUE(door.wait([&] { return door.stderr_text().find(fix) != std::string::npos; }))
        << door.diagnostics();
    struct stat st {};
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(lstat(sock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // quortela check, as the BBS's user.
    e2e::DoorProcess check;
    e2e::Launch l;
    l.args = {"check", "-P" + door.dir().path(), "-N1", "-C" + door.config_path()};
    l.env = {{"QUORTELA_TMPDIR", tmp.dir.path()}};
    l.as = cast.bbs;
    std::string out = door.dir().file("check.txt");
    int fd = open(out.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0666);
    ASSERT_GE(fd, 0);
    fchmod(fd, 0666);
    l.fds = {{1, fd}, {2, fd}};
    ASSERT_TRUE(check.start(l));
    close(fd);
    for (int i = 0; i < 500 && !check.ended(); ++i) usleep(10000);
    EXPECT_NE(door.dir().read("check.txt").find(fix), std::string::npos) << door.dir().read("check.txt");

    // The second login is in the group, but the door could not open its
    // console to it.
    std::string denied = "permission denied: " + dir + " belongs to " + cast.bbs->name;
    std::string nodes = tool_output(cast.sysop, {"nodes", "--user=" + cast.bbs->name}, tmp);
    EXPECT_NE(nodes.find(denied + " and is private to it (mode 0700)"), std::string::npos) << nodes;
}

// A tool of a user outside the ConsoleGroup says so, whichever tool it is.
TEST(ConsoleTrust, AToolOfANonMemberSaysWhoMayGetIn) {
    Cast cast;
    NEED_USERS(cast);
    SharedTmp tmp;
    DoorRun door;
    ASSERT_TRUE(start_door(door, *cast.bbs, tmp, {"ConsoleGroup " + cast.group_name})) << door.diagnostics();
    ASSERT_TRUE(caller_served(door)) << door.diagnostics();
    std::string dir = tmp.of(*cast.bbs);
    ASSERT_TRUE(door.wait([&] { return access((dir + "/node1.sock").c_str(), F_OK) == 0; }));
    std::string told = "permission denied: " + dir + " belongs to " + cast.bbs->name + ", group " +
                       cast.group_name + "; you are not in " + cast.group_name;
    std::string user = "--user=" + cast.bbs->name;
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"nodes", user}, {"attach", user}, {"attach", user, "1"},
          {"watch", "--dir=" + dir}}) {
        SCOPED_TRACE(args[0] + " " + args.back());
        std::string out = tool_output(cast.mallory, args, tmp, [&](const std::string &o) {
            return o.find(told) != std::string::npos;
        });
        EXPECT_NE(out.find(told), std::string::npos) << out;
        EXPECT_EQ(out.find("No door is running"), std::string::npos) << out;
        EXPECT_EQ(out.find("no door is running"), std::string::npos) << out;
        EXPECT_EQ(out.find("has no door"), std::string::npos) << out;
    }
}

#endif  // QUORTELA_HAVE_VTERM

// A page's name and reason reach the sysop's terminal as text only: the
// fake door's C0 and C1 sequences (a title change, a clipboard write, CSI)
// are shown harmless. Run as whoever runs the tests.
TEST(ConsoleTrust, WatchPrintsAPageReasonClean) {
    e2e::TempDir tmp;
    std::string dir = tmp.file("quortela-" + std::to_string(geteuid()));
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    std::string reason = std::string("a\x1b]0;owned\x07" "b\x1b]52;c;SGVsbG8=\x07" "c\xC2\x9B" "31md\x9D" "0;x\x9C" "e");
    // The fake door as this very user: only the sanitiser stands between.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = dir + "/node1.sock";
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) _exit(3);
        std::string page = wire::message({"page", "1", "J\x1b[2Jo", reason});
        for (;;) {
            int c = accept(fd, nullptr, nullptr);
            if (c < 0) continue;
            ssize_t ignored = send(c, page.data(), page.size(), MSG_NOSIGNAL);
            (void)ignored;
        }
    }
    close(p[0]);
    close(p[1]);
    ToolRun watch;
    ASSERT_TRUE(watch.start({"watch"}, tmp.path()));
    EXPECT_TRUE(watch.wait([&] { return watch.output().find(" pages: ") != std::string::npos &&
                                        watch.output().find("e", watch.output().find(" pages: ")) != std::string::npos; }));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    watch.process().signal(SIGTERM);
    watch.wait_exit();
    std::string out = watch.output();
    size_t from = out.find("\aNode 1: ");
    ASSERT_NE(from, std::string::npos) << out;
    size_t to = out.find('\n', from);
    std::string line = out.substr(from + 1, to == std::string::npos ? std::string::npos : to - from - 1);
    for (size_t i = 0; i < line.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(line[i]);
        EXPECT_TRUE((b >= 0x20 && b != 0x7F) || b == '\r') << "control byte " << int(b) << " in " << line;
        if (b == 0xC2 && i + 1 < line.size()) {
            EXPECT_FALSE(static_cast<unsigned char>(line[i + 1]) <= 0x9F) << "a C1 control in " << line;
        }
    }
    EXPECT_NE(line.find("]52;c;SGVsbG8="), std::string::npos) << "the text itself is shown: " << line;
}

}  // namespace
