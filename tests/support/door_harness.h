// A whole run of the door inside the test process: the kit and the door are
// reset, a scripted caller, a fake console, clock and speaker are put in, and
// door_main runs until od_exit, whose errorlevel comes back from run().
//
//   DoorHarness h;                        // temp directory, made current
//   h.remote_caller({CallerKind::Avatar});  // drop file + sysop name
//   h.line().type("hi");                  // the caller's keys
//   h.console().press(0x011B);            // the sysop's Escape
//   EXPECT_EQ(h.run({}), 10);
//   CallerScreen s = h.caller_screen();   // what the caller's terminal shows
//   h.local();                            // the local screen copy
#pragma once
#include <string>
#include <vector>

#include "kit/kit_internal.h"
#include "tests/doubles/scripted_line.h"
#include "tests/doubles/fake_clock.h"
#include "tests/doubles/fake_waiter.h"
#include "tests/doubles/fake_console.h"
#include "tests/doubles/fake_speaker.h"
#include "tests/support/caller_kind.h"
#include "tests/support/caller_screen.h"

// Thrown by the exit function the harness installs: od_exit ends here.
struct DoorExit {
    int code;
};


struct CallerSetup {
    CallerKind kind = CallerKind::Ansi;
    std::string name = "John Smith";
    std::string sysop = "Jane Doe";   // written as SysopName into QUORTELA.CFG
    int minutes = 45;
    // DOOR.SYS (which the kit writes back at exit) instead of DOOR32.SYS.
    // DOOR.SYS knows no AVATAR: Avatar is then written as ANSI.
    bool door_sys = false;
};

class DoorHarness {
public:
    explicit DoorHarness(TimeOfDay tod = {12, 0, 0, 2});
    ~DoorHarness();
    DoorHarness(const DoorHarness &) = delete;
    DoorHarness &operator=(const DoorHarness &) = delete;

    // The fakes. run() hands them to the kit, which keeps them until the
    // next kit_reset() (the harness's destructor).
    ScriptedLine &line() { return *line_; }
    FakeConsole &console() { return *console_; }
    FakeClock &clock() { return *clock_; }
    FakeWaiter &waiter() { return *waiter_; }
    FakeSpeaker &speaker() { return *speaker_; }

    // The run's own directory (current while the harness lives).
    const std::string &dir() const { return dir_; }
    void write_file(const std::string &name, const std::string &contents);
    std::string read_file(const std::string &name) const;

    // A caller on the scripted line (with_line()): writes the drop file into dir() and
    // the sysop's name into QUORTELA.CFG there.
    void remote_caller(const CallerSetup &caller = {});
    // One more line of dir()/QUORTELA.CFG.
    void config_line(const std::string &line);

    // What the console's standard input holds for the local-mode name prompt.
    void console_input(const std::string &typed);
    // Everything written to the console's standard output so far.
    std::string console_output() const;

    // The scripted line goes to the kit only for a remote caller:
    // remote_caller() asks for it, with_line() too (a test's own drop file).
    // In local mode the kit has no line and sent() stays empty.
    void with_line() { give_line_ = true; }

    // door_main with argv[0] "quortela" and these arguments; the errorlevel
    // od_exit was given (or door_main's result should it ever return).
    int run(const std::vector<std::string> &args);

    // Every byte the caller received, decoded for the caller's terminal kind
    // (RIPscrip callers are decoded as ANSI: the RIPscrip text shows as text).
    CallerScreen caller_screen() const;
    const std::string &sent() const { return line_->sent(); }
    const Screen &local() const { return kit.screen; }

private:
    void write_config() const;

    std::string dir_, old_cwd_;
    ScriptedLine *line_;
    FakeConsole *console_;
    FakeClock *clock_;
    FakeWaiter *waiter_;
    FakeSpeaker *speaker_;
    std::unique_ptr<ScriptedLine> own_line_;
    std::unique_ptr<FakeConsole> own_console_;
    std::unique_ptr<FakeClock> own_clock_;
    std::unique_ptr<FakeWaiter> own_waiter_;
    std::unique_ptr<FakeSpeaker> own_speaker_;
    bool give_line_ = false;
    std::unique_ptr<ScriptedLine> spare_line_;
    CallerKind kind_ = CallerKind::Ansi;
    std::vector<std::string> config_;
    int in_fd_ = -1, out_fd_ = -1;
};
