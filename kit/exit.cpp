// od_exit: the one way out of the door. The steps run once, in order; a
// second od_exit from inside a step (the door's before-exit hook, a hook
// printing and losing carrier) does not start over: it runs the steps not
// yet begun and ends with the first errorlevel, so the drop file is still
// written back and the terminals still restored.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "kit/config/config.h"
#include "kit/drop_control.h"
#include "kit/kernel_parts.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"

namespace {
constexpr int kFlushMs = 3000;  // the caller's last output, bounded
// A call the door ends with a notice (time used up, no key for too long):
// the line may hold the notice this long more before it counts as taken,
// then the caller has kReadMs to read it before the BBS redraws its screen.
constexpr int kDrainMs = 4000;
constexpr int kDrainLookMs = 20;   // how often the system's send queue is looked at
constexpr int kReadMs = 2000;

// Waits until the caller's line has taken the last notice (bounded), then
// kReadMs, without using the processor. A carrier lost or a terminating
// signal ends the wait at once; what the caller types meanwhile is read
// (so a hang-up is seen) and goes nowhere.
void let_the_caller_read() {
    Line *line = kit.line.get();
    if (!line || !kit.clock || !kit.waiter || !line->carrier()) return;
    kit_refresh_local();   // the sysop sees the notice meanwhile too
    line->hold_input(false);
    const int64_t drain_until = kit.clock->now_ms() + kDrainMs;
    int64_t read_until = -1;   // set once the notice is out
    for (;;) {
        line->take_input();
        if (!line->carrier() || signals_take_pending() != 0) return;
        const int64_t now = kit.clock->now_ms();
        if (read_until < 0 && (line->unsent() == 0 || now >= drain_until)) read_until = now + kReadMs;
        int64_t left = read_until < 0 ? std::min<int64_t>(kDrainLookMs, drain_until - now) : read_until - now;
        if (left <= 0) return;
        // A line that needs looking at sooner (one without a descriptor, a
        // carrier it checks on a time-out of its own) is looked at then.
        if (int next = line->timeout_ms(); next > 0 && next < left) left = next;
        if (int revents = wait_on(*kit.waiter, *line, static_cast<int>(left)); revents > 0)
            line->on_ready(static_cast<short>(revents));
    }
}

// The BBS finds a drop file that could not be written as it was: the
// caller's time as at the start and, after a lock-out, the old security
// level. The errorlevel stays what the way out gives (2 for a lock-out), and
// the sysop is told which file and why, and which level to set on the BBS.
void write_back_and_report() {
    dropfile::WriteBackResult r = dropfile_write_back();
    for (const dropfile::WriteBackFailure &f : r.failures) sysop_notice(f.file + " not updated: " + f.reason);
    if (r.security_not_saved)
        sysop_notice("Security level " + std::to_string(*r.security_not_saved) + " of " +
                     std::string(od_control.user_name, strnlen(od_control.user_name, sizeof od_control.user_name)) +
                     " was not saved: set it on the BBS");
}

void run_step(int step) {
    switch (step) {
    case 0:
        if (kit.speaker) kit.speaker->off();
        break;
    case 1:
        // A chat that this exit cuts short ends in the log with the way out.
        chat_log_exit(kit.exit.first_errorlevel);
        break;
    case 2:
        od_control.user_timelimit += od_control.od_maxtime_deduction;
        od_control.od_maxtime_deduction = 0;
        break;
    case 3:
        if (od_control.od_before_exit) od_control.od_before_exit();
        break;
    case 4:
        write_back_and_report();
        break;
    case 5:
        kit_send_now();
        if (kit.line) kit.line->flush(kFlushMs);
        caller_screen_write();
        if (kit.exit.last_notice) let_the_caller_read();
        break;
    case 6:
        if (kit.line && kit.exit.first_hangup) kit.line->hangup();
        break;
    case 7:
        if (kit.line) kit.line->restore();
        break;
    case 8:
        if (kit.console) {
            kit_refresh_local();
            kit.console->restore();
        }
        sysop_notices_to_stderr();
        break;
    case 9:
        if (kit.config.final_dir && *kit.config.final_dir && chdir(kit.config.final_dir) != 0)
            std::perror(kit.config.final_dir);
        break;
    }
}
constexpr int kSteps = 10;
}  // namespace

bool kit_exiting() { return kit.exit.exiting; }

[[noreturn]] void od_exit(int errorlevel, int hangup) {
    if (!kit.exit.exiting) {
        kit.exit.exiting = true;
        kit.exit.first_errorlevel = errorlevel;
        kit.exit.first_hangup = hangup != 0;
    }
    while (kit.exit.next_step < kSteps) run_step(kit.exit.next_step++);
    kit_end_process(kit.exit.first_errorlevel);
}
