// The sysop's shell (Alt-J): hooks and texts in order around a shell run
// directly from COMSPEC, on the console.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kit/kernel_parts.h"
#include "kit/shell_process.h"
#include "tests/support/kit_fixture.h"

namespace {
namespace fs = std::filesystem;

std::vector<std::string> events;
ScriptedLine *the_line;
fs::path marker;

void before_hook() {
    events.push_back(the_line->sent().find("Please wait") == std::string::npos
                         ? "before-hook" : "before-hook after the text");
}
void after_hook() {
    bool ran = fs::exists(marker);
    bool text = the_line->sent().find("Thanks for waiting") != std::string::npos;
    events.push_back(std::string("after-hook") + (ran ? " shell-ran" : "") + (text ? " text" : ""));
}

class ShellTest : public KitFixture {
protected:
    fs::path dir;
    std::string saved_comspec;
    bool had_comspec = false;

    void SetUp() override {
        KitFixture::SetUp();
        dir = fs::temp_directory_path() / ("kit_shell_" + std::to_string(getpid()));
        fs::create_directories(dir);
        marker = dir / "ran";
        fs::path script = dir / "shell.sh";
        std::ofstream(script) << "#!/bin/sh\necho \"$0\" > '" << marker.string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        if (const char *c = std::getenv("COMSPEC")) saved_comspec = c, had_comspec = true;
        setenv("COMSPEC", script.c_str(), 1);
        events.clear();
        the_line = line;
    }
    void TearDown() override {
        if (had_comspec) setenv("COMSPEC", saved_comspec.c_str(), 1);
        else unsetenv("COMSPEC");
        fs::remove_all(dir);
        KitFixture::TearDown();
    }
};

TEST_F(ShellTest, HooksTextsAndShellComeInOrder) {
    start();
    od_control.od_cbefore_shell = before_hook;
    od_control.od_cafter_shell = after_hook;
    console->press(0x2400);
    od_kernel();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "before-hook");
    EXPECT_EQ(events[1], "after-hook shell-ran text");
    const std::string &sent = line->sent();
    size_t wait = sent.find("\n\rPlease wait a moment...\n\r");
    size_t thanks = sent.find("\n\r...Thanks for waiting\n\r\n\r");
    ASSERT_NE(wait, std::string::npos);
    ASSERT_NE(thanks, std::string::npos);
    EXPECT_LT(wait, thanks);
    EXPECT_EQ(console->suspends(), 1);
    std::ifstream in(marker);
    std::string argv0;
    std::getline(in, argv0);
    EXPECT_EQ(argv0, (dir / "shell.sh").string());  // run directly, not through a shell string
    EXPECT_EQ(od_get_key(FALSE), 0);                // Alt-J is no input
}

TEST_F(ShellTest, NullTextsAreNotShown) {
    start();
    od_control.od_before_shell = nullptr;
    od_control.od_after_shell = nullptr;
    line->clear_sent();
    console->press(0x2400);
    od_kernel();
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_EQ(line->sent().find("wait"), std::string::npos);
}

// Ended: no such process, or a zombie left for init to reap (a job whose
// shell is gone is init's child).
bool process_gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return kill(pid, 0) != 0 && errno == ESRCH;
    size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() &&
           (line[paren + 2] == 'Z' || line[paren + 2] == 'X');
}

// A process killed by a signal goes once the system gets to it: a while,
// at most ten seconds here.
bool ends_soon(pid_t pid) {
    for (int i = 0; i < 1000; ++i) {
        if (process_gone(pid)) return true;
        usleep(10000);
    }
    return false;
}

pid_t pid_in(const fs::path &file) {
    std::ifstream in(file);
    pid_t pid = 0;
    in >> pid;
    return pid;
}

// A lost carrier or an ending signal does not wait for the sysop: the
// shell's process group is ended (hung up, killed after a grace when it
// ignores that) and the door ends with errorlevel 1. The shell here would
// otherwise run for about twenty seconds and then say so.
TEST_F(ShellTest, CarrierLossAndEndingSignalsEndTheShellAndThenTheDoor) {
    struct Case {
        const char *name;
        const char *in_shell;           // run after the shell noted its pids
        void (*before)();               // the door's before-shell hook
    } cases[] = {
        {"carrier lost", "", [] { the_line->drop_carrier(); }},
        {"SIGTERM", "kill -TERM $PPID", nullptr},
        {"SIGHUP", "kill -HUP $PPID", nullptr},
        {"SIGTERM to a shell that ignores hang-ups", "trap '' HUP; kill -TERM $PPID", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kit_reset();
        KitFixture::SetUp();
        the_line = line;
        for (const char *f : {"shell.pid", "job.pid", "self-ended"}) fs::remove(dir / f);
        std::ofstream(dir / "shell.sh")
            << "#!/bin/sh\n"
            << "sleep 30 &\n"
            << "echo $! > '" << (dir / "job.pid").string() << "'\n"
            << "echo $$ > '" << (dir / "shell.pid").string() << "'\n"
            << c.in_shell << "\n"
            << "i=0; while [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
            << "echo > '" << (dir / "self-ended").string() << "'\n";
        start();
        signals_install();   // as od_init does outside the tests
        od_control.od_cbefore_shell = c.before;
        console->press(0x2400);
        EXPECT_EQ(exit_code_of([] { od_kernel(); }), 1);
        EXPECT_FALSE(fs::exists(dir / "self-ended")) << "the door waited for the shell";
        for (const char *f : {"shell.pid", "job.pid"}) {
            pid_t pid = pid_in(dir / f);
            if (pid > 0) {
                EXPECT_TRUE(ends_soon(pid)) << f << " still runs";
            }
        }
        signals_restore();
    }
}

// The shell's end wakes the wait, from a pidfd or, where the kernel has
// none, from SIGCHLD read through a signalfd (which the wait must keep
// blocked, or the signal is thrown away unseen).
TEST(ShellProcessTest, TheShellsEndWakesTheWaitWithOrWithoutPidfds) {
    for (bool by_pidfd : {true, false}) {
        SCOPED_TRACE(by_pidfd ? "pidfd" : "SIGCHLD through a signalfd");
        signals_install();
        ShellProcess shell(by_pidfd);
        ASSERT_TRUE(shell.start(-1, [](void *) { usleep(200000); _exit(0); }, nullptr));
        // Should the wait miss the end, an ending signal wakes it after 5 s.
        std::atomic<bool> done{false}, woken{false};
        std::thread guard([&] {
            for (int i = 0; i < 500 && !done; ++i) usleep(10000);
            if (!done) {
                woken = true;
                kill(getpid(), SIGTERM);
            }
        });
        EXPECT_EQ(shell.wait(nullptr), ShellProcess::End::Exited);
        done = true;
        guard.join();
        EXPECT_FALSE(woken) << "the wait did not see the shell end";
        signals_take_pending();
        signals_restore();
    }
}

TEST_F(ShellTest, NoShellWhileAKernelHookRuns) {
    start();
    static FakeConsole *keys;
    keys = console;
    // The hook prints; the nested pass must not act on the waiting Alt-J.
    od_control.od_ker_exec = [] {
        if (keys->keys_left()) od_disp_str("!");
        if (keys->keys_left()) events.push_back("alt-j still waiting inside the hook");
    };
    console->press(0x2400);
    od_kernel();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(fs::exists(marker));  // taken by the pass itself, after the hook
}
}  // namespace
