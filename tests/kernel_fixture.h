// A door run inside the test process for the kernel's tests: a scripted
// caller, a fake console, clock and speaker, and od_exit turned into an
// exception carrying the errorlevel.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "tests/doubles/fake_clock.h"
#include "tests/doubles/scripted_line.h"
#include "tests/doubles/fake_console.h"
#include "tests/doubles/fake_speaker.h"

struct DoorEnded {
    int code;
};
[[noreturn]] inline void throw_door_ended(int code) { throw DoorEnded{code}; }

// The caller's details are set as a custom drop file would set them, so no
// drop file is needed; od_init is left to the test (start()).
class KitFixture : public ::testing::Test {
protected:
    FakeClock *clock = nullptr;
    ScriptedLine *line = nullptr;
    FakeConsole *console = nullptr;
    FakeSpeaker *speaker = nullptr;

    void SetUp() override {
        kit_reset();
        kit_set_exit_function(throw_door_ended);
        auto c = std::make_unique<FakeClock>();
        clock = c.get();
        auto l = std::make_unique<ScriptedLine>(clock);
        line = l.get();
        auto k = std::make_unique<FakeConsole>(clock);
        console = k.get();
        auto s = std::make_unique<FakeSpeaker>(clock);
        speaker = s.get();
        kit_use(std::move(l), std::move(k), std::move(c), std::move(s));
        od_control.od_info_type = INFO_CUSTOM;
        std::snprintf(od_control.user_name, sizeof od_control.user_name, "Jane Caller");
        std::snprintf(od_control.user_location, sizeof od_control.user_location, "Springfield");
        od_control.user_timelimit = 30;
        od_control.user_ansi = 1;
        od_control.baud = 38400;
    }
    void TearDown() override { kit_reset(); }

    void start() { od_init(); }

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
