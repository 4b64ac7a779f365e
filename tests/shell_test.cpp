// The sysop's shell (Alt-J): hooks and texts in order around a shell run
// directly from COMSPEC, on the console.
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "tests/kernel_fixture.h"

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

TEST_F(ShellTest, CarrierLostDuringTheShellEndsTheDoorAfterIt) {
    start();
    od_control.od_cbefore_shell = [] { the_line->drop_carrier(); };
    console->press(0x2400);
    EXPECT_EQ(exit_code_of([] { od_kernel(); }), 1);
    EXPECT_TRUE(fs::exists(marker));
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
