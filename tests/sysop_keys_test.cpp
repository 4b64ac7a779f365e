// The sysop's command keys: they act at once and never reach the door.
#include "tests/support/kit_fixture.h"

namespace {
using SysopKeysTest = KitFixture;

TEST_F(SysopKeysTest, WaysOutAndTheirErrorlevels) {
    struct Case {
        const char *what;
        uint16_t key;
        int code;
        bool hung_up;
        int security_after;
    } const cases[] = {
        {"Alt-H hangs up", 0x2300, 2, true, 50},
        {"Alt-L locks out", 0x2600, 2, true, 0},
        {"Alt-D drops to the BBS", 0x2000, 5, false, 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        od_control.user_security = 50;
        start();
        line->type("x");  // keys queued before the command are not the way out
        console->press(c.key);
        EXPECT_EQ(run_until_exit(), c.code);
        EXPECT_EQ(line->hung_up(), c.hung_up);
        EXPECT_EQ(od_control.user_security, c.security_after);
        EXPECT_GE(console->restores(), 1);
    }
}

TEST_F(SysopKeysTest, UpAndDownAddAndTakeMinutes) {
    start();
    console->press(0x4800);
    console->press(0x4800);
    console->press(0x5000);
    console->press(0x48E0);  // the grey Up key
    od_kernel();
    EXPECT_EQ(od_control.user_timelimit, 32);
    EXPECT_EQ(od_get_key(FALSE), 0);  // commands, not input
}

TEST_F(SysopKeysTest, TakingTheLastMinuteEndsTheCallAsTimeUsedUp) {
    od_control.user_timelimit = 1;
    start();
    console->press(0x5000);
    EXPECT_EQ(exit_code_of([] { od_kernel(); }), 3);
}

TEST_F(SysopKeysTest, AltKTurnsTheCallersKeyboardOffAndOn) {
    start();
    console->press(0x2500);
    od_kernel();
    line->type("a");
    console->type("b");
    EXPECT_EQ(od_get_key(TRUE), 'b');
    EXPECT_EQ(od_get_key(FALSE), 0);
    // His typing still counts as activity while the keyboard is off.
    EXPECT_EQ(kit.last_caller_key, clock->now_ms());
    console->press(0x2500);
    od_kernel();
    line->type("c");
    EXPECT_EQ(od_get_key(TRUE), 'c');
    EXPECT_EQ(od_control.od_last_input, 0);
}

TEST_F(SysopKeysTest, FunctionKeysChooseTheStatusPage) {
    start();
    console->press(0x3D00);  // F3
    od_kernel();
    EXPECT_EQ(kit.status_page, 2);
    console->press(0x4400);  // F10
    od_kernel();
    EXPECT_EQ(kit.status_page, 9);
    console->press(0x3B00);  // F1
    od_kernel();
    EXPECT_EQ(kit.status_page, 0);
    EXPECT_EQ(od_get_key(FALSE), 0);
}

TEST_F(SysopKeysTest, OtherAltKeysAreInputAsZeroAndScanCode) {
    start();
    console->press(0x1E00);  // Alt-A is no command
    EXPECT_EQ(od_get_key(FALSE), 0);
    EXPECT_EQ(od_get_key(FALSE), 0x1E);
    EXPECT_EQ(od_control.od_last_input, 1);
}
}  // namespace
