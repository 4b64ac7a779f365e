// The kit run inside the test process for the kit's own tests: a scripted
// caller, a fake console, clock and speaker, and od_exit turned into an
// exception carrying the errorlevel. The caller's terminal kind is ANSI, or
// the test's parameter with KitFixtureByKind. Every test ends by checking
// the kit's model of the caller's screen against what a terminal makes of
// the bytes sent.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "tests/doubles/fake_clock.h"
#include "tests/doubles/fake_waiter.h"
#include "tests/doubles/scripted_line.h"
#include "tests/doubles/fake_console.h"
#include "tests/doubles/fake_speaker.h"
#include "tests/support/caller_kind.h"
#include "tests/support/caller_model_check.h"
#include "tests/support/caller_screen.h"

struct DoorEnded {
    int code;
};
[[noreturn]] inline void throw_door_ended(int code) { throw DoorEnded{code}; }

// The caller's details are set as a custom drop file would set them, so no
// drop file is needed; od_init is left to the test (start()).
class KitFixture : public ::testing::Test {
protected:
    CallerKind kind = CallerKind::Ansi;   // chosen before SetUp
    FakeClock *clock = nullptr;
    FakeWaiter *waiter = nullptr;
    ScriptedLine *line = nullptr;
    FakeConsole *console = nullptr;
    FakeSpeaker *speaker = nullptr;

    void SetUp() override {
        kit_reset();
        kit_set_exit_function(throw_door_ended);
        auto c = std::make_unique<FakeClock>();
        clock = c.get();
        auto w = std::make_unique<FakeWaiter>(*clock);
        waiter = w.get();
        auto l = std::make_unique<ScriptedLine>(clock);
        line = l.get();
        auto k = std::make_unique<FakeConsole>(clock);
        console = k.get();
        auto s = std::make_unique<FakeSpeaker>(clock);
        speaker = s.get();
        kit_use(std::move(l), std::move(k), std::move(c), std::move(w), std::move(s));
        od_control.od_info_type = INFO_CUSTOM;
        std::snprintf(od_control.user_name, sizeof od_control.user_name, "Jane Caller");
        std::snprintf(od_control.user_location, sizeof od_control.user_location, "Springfield");
        od_control.user_timelimit = 30;
        od_control.user_ansi = kind != CallerKind::Plain;
        od_control.user_avatar = kind == CallerKind::Avatar;
        od_control.user_rip = kind == CallerKind::Rip;
        od_control.baud = 38400;
        // The charset set, as Charset CP437 sets it: no probe of the
        // caller's terminal before the tests' own output (the probe's
        // tests ask for it).
        kit.options.charset = "cp437";
    }
    void TearDown() override {
        // What the kit holds as the caller's screen is what the caller sees
        // (while the kit still has the test's line and it kept every byte),
        // for the terminal od_control names now: a test may change it.
        if (kit.line.get() == line && line->sent_is_whole()) {
            EXPECT_TRUE(caller_model_matches(line->sent(), kind_now(), kit.caller));
        }
        kit_reset();
    }

    void start() { od_init(); }

    static CallerKind kind_now() {
        if (od_control.user_rip) return CallerKind::Rip;
        if (od_control.user_avatar) return CallerKind::Avatar;
        return od_control.user_ansi ? CallerKind::Ansi : CallerKind::Plain;
    }

    // What the caller's terminal shows after every byte sent.
    CallerScreen caller_screen() const {
        CallerKind k = kind_now();
        CallerScreen s(k == CallerKind::Avatar  ? CallerScreen::Mode::Avatar
                       : k == CallerKind::Plain ? CallerScreen::Mode::Plain
                                                : CallerScreen::Mode::Ansi);
        s.feed(line->sent());
        return s;
    }

    // The errorlevel `fn` ended the door with; -1 when it did not end it.
    template <class F>
    int exit_code_of(F fn) {
        try {
            fn();
        } catch (const DoorEnded &e) {
            return e.code;
        }
        return -1;
    }
    // Waits for keys until the door ends.
    int run_until_exit() {
        return exit_code_of([] {
            for (;;) od_get_key(TRUE);
        });
    }
};

// The same for each caller's terminal kind the test is instantiated with:
//   INSTANTIATE_TEST_SUITE_P(Kinds, MyTest, kAllCallerKinds, caller_kind_test_name);
class KitFixtureByKind : public KitFixture, public ::testing::WithParamInterface<CallerKind> {
protected:
    void SetUp() override {
        kind = GetParam();
        KitFixture::SetUp();
    }
};

inline const auto kAllCallerKinds =
    ::testing::Values(CallerKind::Ansi, CallerKind::Avatar, CallerKind::Rip, CallerKind::Plain);
inline std::string caller_kind_test_name(const ::testing::TestParamInfo<CallerKind> &info) {
    return caller_kind_name(info.param);
}
