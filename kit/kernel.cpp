// The kernel: one pass moves the caller's and the sysop's keys into the
// input buffer, acts on sysop keys, counts the caller's time, watches
// carrier and inactivity and keeps the status line current. Between passes
// kernel_wait sends what the pass collected for both screens and blocks in
// one wait until something is due.
//
// A descriptor is read only after the wait reported it ready: the wait
// itself, or a look without waiting that a busy stretch of passes (long
// output, a backlog of keys) makes every kPassesPerPoll passes, so the
// sysop's keys and a lost carrier are still seen at once.
#include <algorithm>
#include <csignal>
#include <poll.h>
#include <cstdio>
#include <vector>

#include "kit/kernel_parts.h"
#include "kit/kit.h"
#include "kit/kernel_notice.h"
#include "kit/kit_internal.h"
#include "kit/kit_screens.h"

namespace {
constexpr int64_t kMinuteMs = 60000;
constexpr int kPassesPerPoll = 64;
// Output for the caller collected beyond this goes out before the wait.
constexpr size_t kCallerFlushBytes = 16 * 1024;
// A busy stretch shows the sysop a frame at most this often; the wait shows
// the last one.
constexpr int64_t kFrameMs = 20;

// The clock as a pass sees it: read after every wait and poll, in a busy
// stretch every kPassesPerClock passes (reading it costs more than the
// rest of a pass on some machines).
constexpr int kPassesPerClock = 16;

using StatusSeen = KernelPasses::StatusSeen;

StatusSeen status_now() {
    return StatusSeen{od_control.user_timelimit, kit.status_page, od_control.od_chat_active != 0,
                      od_control.user_wantchat != 0, kit.keyboard_off,
                      kit.notice_shown_until > kit.kernel.pass_now};
}

int64_t now_ms() { return kit.clock ? kit.clock->now_ms() : 0; }

// Seconds before the inactivity limit at which the caller is warned.
int64_t inactivity_warn_ms() {
    int limit = od_control.od_inactivity;
    if (limit >= 120) return 30000;
    return static_cast<int64_t>(limit) * 1000 / 4;
}

bool inactivity_on() { return od_control.od_inactivity > 0; }

void count_minutes() {
    int64_t now = kit.kernel.pass_now;
    while (now >= kit.next_minute) {
        kit.next_minute += kMinuteMs;
        if (od_control.user_timelimit > -32768) --od_control.user_timelimit;
    }
    if (od_control.od_disable & DIS_TIMEOUT_WARN) return;
    int left = od_control.user_timelimit;
    if (left <= 0) {
        kernel_notice_last("Your time for this call is used up. Returning you to the BBS.");
        od_exit(3, FALSE);
    }
    if ((left == 5 || left == 3 || left == 2 || left == 1) &&
        (kit.time_warned == 0 || left < kit.time_warned)) {
        kit.time_warned = left;
        char text[96];
        std::snprintf(text, sizeof text, "Warning: only %d minute%s left for this call.", left,
                      left == 1 ? "" : "s");
        kernel_notice_show(text);
    }
}

void note_activity() {
    kit.kernel.key_seen = true;
    kit.last_caller_key = kit.kernel.pass_now;
    kit.inactivity_warned = false;
}

void watch_inactivity() {
    if (!inactivity_on()) return;
    // Keys of the caller's still waiting to be taken are his activity.
    if (kit.keys.caller_keys() > 0) note_activity();
    int64_t idle = kit.kernel.pass_now - kit.last_caller_key;
    int64_t limit = static_cast<int64_t>(od_control.od_inactivity) * 1000;
    if (idle >= limit) {
        kernel_notice_last("No key for too long: ending the call.");
        od_exit(4, TRUE);
    }
    int64_t warn = inactivity_warn_ms();
    if (!kit.inactivity_warned && warn > 0 && idle >= limit - warn) {
        kit.inactivity_warned = true;
        char text[96];
        std::snprintf(text, sizeof text, "Are you still there? Press a key within %d seconds.",
                      static_cast<int>((limit - idle + 999) / 1000));
        kernel_notice_show(text);
    }
}

// The caller's keys the decoder has made go into the input buffer as far
// as it has room (with the keyboard off, nowhere); true when none is left.
bool take_caller_keys() {
    while (kit.caller_keys.has_key()) {
        const uint16_t code = kit.caller_keys.next_key();
        if (!kit.keyboard_off) {
            if (kit.keys.room(false) < ((code & 0xFF) != 0 ? 1u : 2u)) return false;
            kit_queue_key(code, false);
        }
        kit.caller_keys.take_key();
    }
    return true;
}

// The caller's bytes become keys in the caller's key decoder (Backspace as
// DEL, cursor, function and DoorWay keys, line ends, UTF-8) as far as the
// input buffer has room; the rest is held, and while anything is held the
// line reads no more (the caller's connection fills up, nothing is lost).
void read_line() {
    if (!kit.line) return;
    bool room = take_caller_keys();
    if (room && kit.caller_held.empty()) {
        std::string bytes = kit.line->take_input();
        caller_probe_late(bytes);
        if (!bytes.empty()) {
            note_activity();
            kit.caller_held += bytes;
        }
    }
    const int64_t now = kit.kernel.pass_now;
    while (room && kit.kernel.held_at < kit.caller_held.size()) {
        kit.caller_keys.feed_byte(static_cast<uint8_t>(kit.caller_held[kit.kernel.held_at++]), now);
        room = take_caller_keys();
    }
    if (kit.kernel.held_at == kit.caller_held.size()) {
        kit.caller_held.clear();
        kit.kernel.held_at = 0;
    }
    // A half-read sequence (a lone ESC) settles once its time is up and no
    // byte that could complete it is waiting.
    if (room && kit.caller_held.empty()) {
        kit.caller_keys.expire(now);
        take_caller_keys();
    }
    kit.line->hold_input(!kit.caller_held.empty() || kit.caller_keys.has_key());
    if (!kit.line->carrier()) od_exit(1, FALSE);
}

// The chat key runs od_chat inside this pass; the chat's own passes must
// work fully, so the pass's guard is lifted while it runs.
void run_nested_chat() {
    bool saved = kit.in_kernel;
    kit.in_kernel = false;
    od_chat();
    kit.in_kernel = saved;
}

void read_console() {
    if (!kit.console) return;
    while (kit.keys.room(true) >= 2 && kit.console->key_ready()) {
        uint16_t code = kit.console->read_key();
        if (code == 0) break;
        note_activity();  // the sysop at the keyboard: the call is attended
        if ((code & 0xFF) == 0xE0) code &= 0xFF00;  // grey keys as the standard ones
        if (sysop_key_handle(code)) continue;
        if ((code & 0xFF) == 27 && od_control.od_chat_active) {
            od_control.od_chat_active = FALSE;
            continue;
        }
        if (od_control.key_chat != 0 && od_control.key_chat != 0xFFFF &&
            code == od_control.key_chat) {
            if (od_control.od_chat_active)
                od_control.od_chat_active = FALSE;
            else
                run_nested_chat();
            continue;
        }
        kit_queue_key(code, true);
    }
}

void act_on_signal() {
    // A newer door of this node took the console over: the caller of this
    // one is gone, as on a lost carrier.
    if (kit.console && kit.console->replaced()) od_exit(1, FALSE);
    const int sig = signals_take_pending();
    if (sig == 0) return;
    // A hang-up is the carrier lost; any other signal stops the door from
    // outside, which the chat log says as such.
    if (sig != SIGHUP) chat_log_stopped(sig);
    od_exit(1, FALSE);
}

// The descriptors to wait on, and which of them is which.
struct PollSet {
    WaitSlot slots[3];
    int n = 0, line_at = -1, console_at = -1, signals_at = -1;
};

PollSet poll_set() {
    PollSet p;
    if (kit.line && kit.line->poll_fd() >= 0) {
        p.line_at = p.n;
        p.slots[p.n++] = kit.line->wait_slot();
    }
    if (kit.console && kit.console->poll_fd() >= 0) {
        p.console_at = p.n;
        p.slots[p.n++] = kit.console->wait_slot();
    }
    if (signals_fd() >= 0) {
        p.signals_at = p.n;
        p.slots[p.n++] = WaitSlot{signals_fd_owner(), signals_fd(), POLLIN, 0, true};
    }
    return p;
}

// Hands each descriptor what the wait reported for it; one that reported
// nothing is not touched.
void dispatch(const PollSet &p) {
    if (p.line_at >= 0 && p.slots[p.line_at].revents) kit.line->on_ready(p.slots[p.line_at].revents);
    if (p.console_at >= 0 && p.slots[p.console_at].revents)
        kit.console->on_ready(p.slots[p.console_at].revents);
    if (p.signals_at >= 0 && p.slots[p.signals_at].revents) signals_read_fd();
}

// A look without waiting, for a pass in a busy stretch.
void poll_now() {
    kit.kernel.passes_since_poll = 0;
    kit.kernel.clock_stale = true;
    PollSet p = poll_set();
    if (p.n == 0 || !kit.waiter) return;
    if (kit.waiter->wait(p.slots, p.n, 0) > 0) dispatch(p);
}

void send_caller_output() {
    if (kit.kernel.caller_out.empty()) return;
    if (kit.line) kit.line->send(kit.kernel.caller_out);
    kit.kernel.caller_out.clear();
}

void show_frame() {
    // The pass's clock is close enough to pace the frames of a busy stretch.
    kit.kernel.frame_at = kit.kernel.pass_now;
    if (kit.console) kit.console->show(kit_local_shown(), &kit.status_row);
}
}  // namespace

void kernel_start_timers() {
    int64_t now = now_ms();
    kit.next_minute = now + kMinuteMs;
    kit.last_caller_key = now;
    kit.inactivity_warned = false;
    kit.kernel.running = true;
}

bool kernel_running() { return kit.kernel.running; }

// Output for the caller is collected and goes out in one write before the
// door waits. A line without a descriptor (a test's scripted caller) costs
// no system call and takes it as it comes.
void kit_send(std::string_view bytes) {
    if (!kit.line || bytes.empty()) return;
    kit.caller_at_line_start = bytes.back() == '\r' || bytes.back() == '\n';
    if (kit.line->poll_fd() < 0 && kit.line->output_fd() < 0) {
        kit.line->send(bytes);
        return;
    }
    kit.kernel.caller_out.append(bytes);
    if (kit.kernel.caller_out.size() >= kCallerFlushBytes) send_caller_output();
}

void kit_queue_key(uint16_t code, bool local) {
    const uint8_t ch = code & 0xFF;
    kit.keys.push(ch, local);
    if (ch == 0) kit.keys.push(static_cast<uint8_t>(code >> 8), local);
    kit.sysop_key = local ? 1 : 0;
}

const Screen &kit_local_shown() { return kit.shown.compose(kit.screen, kit.status); }

void kit_refresh_local() { show_frame(); }

void kit_send_now() { send_caller_output(); }

void kit_flush_output() {
    // The side that typed last sees its own echo first.
    bool sysop_first = od_control.od_last_input == 1;
    if (sysop_first) {
        // The status line is brought up to date after the echo: it changes
        // once a minute or less, the echo on every key. The kernel's own
        // changes to it are drawn in the pass already.
        show_frame();
        send_caller_output();
        if (kit.line) kit.line->flush(0);
        if (kit.console && kit.kernel.running) {
            const uint64_t drawn = kit.status.version(), drawn_row = kit.status_row.version();
            status_draw();
            if (kit.status.version() != drawn || kit.status_row.version() != drawn_row) show_frame();
        }
        return;
    }
    send_caller_output();
    if (kit.line) kit.line->flush(0);
    if (kit.console && kit.kernel.running) status_draw();
    show_frame();
}

void kernel_pass(bool force_status) {
    // Output made by the kernel's own work (warnings, hooks, sysop keys)
    // runs passes too: those do nothing until the outer pass is done.
    if (kit.in_kernel || kit_exiting()) return;
    kit.in_kernel = true;
    struct Leave {
        ~Leave() { kit.in_kernel = false; }
    } leave;

    if (od_control.od_ker_exec && !kit.kernel.in_hook) {
        kit.kernel.in_hook = true;
        od_control.od_ker_exec();
        kit.kernel.in_hook = false;
    }
    act_on_signal();
    if (++kit.kernel.passes_since_poll >= kPassesPerPoll) poll_now();
    kit.kernel.key_seen = false;
    if (kit.kernel.clock_stale || ++kit.kernel.passes_since_clock >= kPassesPerClock) {
        kit.kernel.pass_now = now_ms();
        kit.kernel.clock_stale = false;
        kit.kernel.passes_since_clock = 0;
    }
    read_line();
    read_console();
    kernel_notice_tick(kit.kernel.key_seen);
    if (kit.kernel.running) {
        count_minutes();
        watch_inactivity();
        StatusSeen seen = status_now();
        if (force_status || seen != kit.kernel.status_seen) {
            status_draw();
            kit.kernel.status_seen = seen;
        }
    }
    if (kit.kernel.pass_now - kit.kernel.frame_at >= kFrameMs) show_frame();
}

void od_kernel() {
    // Called by the door itself: a full pass that looks at both descriptors
    // and shows the sysop the screen as it stands.
    kit.kernel.passes_since_poll = kPassesPerPoll;
    kit.kernel.clock_stale = true;
    kernel_pass(false);
    if (!kit.in_kernel && !kit_exiting()) show_frame();
}

void kernel_wait(int max_ms) {
    if (!kit.clock || !kit.waiter || kit_exiting()) return;
    kit_flush_output();
    int64_t now = now_ms();
    int64_t timeout = -1;
    auto bound = [&](int64_t ms) {
        if (ms < 0) return;
        if (timeout < 0 || ms < timeout) timeout = ms;
    };
    // Only what is due wakes the door: a key, the next minute of the
    // caller's time, the inactivity warning or limit, a key sequence's
    // timeout; the status line changes with those, never on its own.
    bound(max_ms);
    if (kit.kernel.running) {
        bound(std::max<int64_t>(0, kit.next_minute - now));
        if (inactivity_on()) {
            int64_t limit = kit.last_caller_key + od_control.od_inactivity * int64_t{1000};
            int64_t warn = limit - inactivity_warn_ms();
            bound(std::max<int64_t>(0, (kit.inactivity_warned ? limit : warn) - now));
        }
    }
    bound(kernel_notice_due_ms());
    // The status line comes back when a sysop's notice has had its time.
    if (kit.notice_shown_until > now) bound(kit.notice_shown_until - now);
    if (kit.line) {
        if (kit.line->input_pending() && kit.keys.room(false) > 0) timeout = 0;
        bound(kit.line->timeout_ms());
        bound(kit.caller_keys.timeout_ms(now));
    }
    if (kit.console) {
        bound(kit.console->timeout_ms());
        if (kit.console->key_ready()) timeout = 0;
    }
    timeout = std::min<int64_t>(timeout, 24 * 60 * 60 * 1000);

    PollSet p = poll_set();
    kit.kernel.passes_since_poll = 0;
    kit.kernel.clock_stale = true;
    int n = kit.waiter->wait(p.slots, p.n, static_cast<int>(timeout));
    if (timeout != 0) {
        // The waiter read the clock on waking: that is the next pass's time.
        kit.kernel.pass_now = kit.waiter->woke_at_ms();
        kit.kernel.clock_stale = false;
        kit.kernel.passes_since_clock = 0;
        // The sysop saw the whole screen before the wait: a busy stretch
        // after it counts its frames from the wake, so the passes that take
        // a key make no frame of their own before the echo is out.
        kit.kernel.frame_at = kit.kernel.pass_now;
    }
    if (n > 0) dispatch(p);
}

void kit_delay(int ms) {
    if (ms <= 0) return;
    if (!kit.clock || !kit.waiter) return;
    kit_flush_output();
    kit.kernel.clock_stale = true;
    int64_t end = now_ms() + ms;
    for (;;) {
        if (kit.line && !kit_exiting() && !kit.line->carrier()) od_exit(1, FALSE);
        if (!kit_exiting() && signals_take_pending() != 0) od_exit(1, FALSE);
        int64_t left = end - now_ms();
        if (left <= 0) return;
        // A line that needs attention sooner (without a descriptor, or a
        // time-out of its own) is looked at again then; its input waits.
        if (int next = kit.line ? kit.line->timeout_ms() : -1; next > 0 && next < left) left = next;
        // The waiter's one wait, on the line alone: the console's keys wait
        // for the kernel. The ending signals are let in (they end the door
        // above); the kernel's own wait takes them from its signalfd.
        if (!kit.line) {
            kit.waiter->wait(nullptr, 0, static_cast<int>(left));
        } else if (int revents = wait_on(*kit.waiter, *kit.line, static_cast<int>(left)); revents > 0) {
            kit.line->on_ready(static_cast<short>(revents));
        }
    }
}

void giveup_slice() { kernel_wait(55); }
