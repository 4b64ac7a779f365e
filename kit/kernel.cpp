// The kernel: one pass moves the caller's and the sysop's keys into the
// input buffer, acts on sysop keys, counts the caller's time, watches
// carrier and inactivity and keeps both local displays current. Between
// passes kernel_wait blocks in one poll() until something is due.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "kit/kernel_parts.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"

namespace {
bool running = false;   // start-up done: timers count
bool in_hook = false;   // od_ker_exec runs

constexpr int64_t kMinuteMs = 60000;
constexpr int kStatusEveryMs = 1000;

int64_t now_ms() { return kit.clock ? kit.clock->now_ms() : 0; }

// Seconds before the inactivity limit at which the caller is warned.
int64_t inactivity_warn_ms() {
    int limit = od_control.od_inactivity;
    if (limit >= 120) return 30000;
    return static_cast<int64_t>(limit) * 1000 / 4;
}

bool inactivity_on() { return od_control.od_inactivity > 0; }

// Text the kernel itself shows the caller (and the sysop).
void kernel_say(const char *text) {
    // A warning shows where the door's output stands; afterwards the cursor
    // and colour go back, so the door's screen (a chat window) goes on
    // where it stopped.
    const int row = kit.screen.row(), col = kit.screen.col();
    const int attr = kit.screen.attr();
    od_disp_str(text);
    if (od_control.user_ansi || od_control.user_avatar) {
        od_set_cursor(row, col);
        od_set_attrib(attr);
    }
}

void count_minutes() {
    int64_t now = now_ms();
    while (now >= kit.next_minute) {
        kit.next_minute += kMinuteMs;
        if (od_control.user_timelimit > -32768) --od_control.user_timelimit;
        kit.status_redraw_at = now;  // time left changed
    }
    if (od_control.od_disable & DIS_TIMEOUT_WARN) return;
    int left = od_control.user_timelimit;
    if (left <= 0) {
        kernel_say("\n\rYour time for this call is used up. Returning you to the BBS.\n\r");
        od_exit(3, FALSE);
    }
    if ((left == 5 || left == 3 || left == 2 || left == 1) &&
        (kit.time_warned == 0 || left < kit.time_warned)) {
        kit.time_warned = left;
        char text[96];
        std::snprintf(text, sizeof text, "\n\rWarning: only %d minute%s left for this call.\n\r",
                      left, left == 1 ? "" : "s");
        kernel_say(text);
    }
}

void watch_inactivity() {
    if (!inactivity_on()) return;
    int64_t idle = now_ms() - kit.last_caller_key;
    int64_t limit = static_cast<int64_t>(od_control.od_inactivity) * 1000;
    if (idle >= limit) {
        kernel_say("\n\rNo key for too long: ending the call.\n\r");
        od_exit(4, TRUE);
    }
    int64_t warn = inactivity_warn_ms();
    if (!kit.inactivity_warned && warn > 0 && idle >= limit - warn) {
        kit.inactivity_warned = true;
        char text[96];
        std::snprintf(text, sizeof text,
                      "\n\rAre you still there? Press a key within %d seconds.\n\r",
                      static_cast<int>((limit - idle + 999) / 1000));
        kernel_say(text);
    }
}

void note_activity() {
    kit.last_caller_key = now_ms();
    kit.inactivity_warned = false;
}

void read_line() {
    if (!kit.line) return;
    kit.line->on_ready(0);
    std::string bytes = kit.line->take_input();
    if (!bytes.empty()) {
        note_activity();
        if (!kit.keyboard_off)
            for (char c : bytes) kit_queue_key(static_cast<uint8_t>(c), false);
    }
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
    kit.console->on_ready(0);
    while (kit.console->key_waiting()) {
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
        uint8_t low = code & 0xFF;
        if (low != 0) {
            kit_queue_key(low, true);
        } else {
            kit_queue_key(0, true);
            kit_queue_key(static_cast<uint8_t>(code >> 8), true);
        }
    }
}

void act_on_signal() {
    if (signals_take_pending() != 0) od_exit(1, FALSE);
}
}  // namespace

void kernel_reset() {
    running = false;
    in_hook = false;
}

void kernel_start_timers() {
    int64_t now = now_ms();
    kit.next_minute = now + kMinuteMs;
    kit.last_caller_key = now;
    kit.status_redraw_at = now;
    kit.inactivity_warned = false;
    running = true;
}

bool kernel_running() { return running; }

void kit_send(std::string_view bytes) {
    if (kit.line && !bytes.empty()) kit.line->send(bytes);
}

void kit_queue_key(uint8_t ch, bool local) {
    kit.keys.push_back(QueuedKey{ch, local});
    kit.sysop_key = local ? 1 : 0;
}

void kit_refresh_local() {
    if (kit.console) kit.console->show(kit.screen);
}

void kernel_pass(bool force_status) {
    // Output made by the kernel's own work (warnings, hooks, sysop keys)
    // runs passes too: those do nothing until the outer pass is done.
    if (kit.in_kernel || kit_exiting()) return;
    kit.in_kernel = true;
    struct Leave {
        ~Leave() { kit.in_kernel = false; }
    } leave;

    if (od_control.od_ker_exec && !in_hook) {
        in_hook = true;
        od_control.od_ker_exec();
        in_hook = false;
    }
    act_on_signal();
    read_line();
    read_console();
    if (running) {
        count_minutes();
        watch_inactivity();
        if (force_status || now_ms() >= kit.status_redraw_at) {
            status_draw();
            kit.status_redraw_at = now_ms() + kStatusEveryMs;
        }
    }
    kit_refresh_local();
}

void od_kernel() { kernel_pass(false); }

void kernel_wait(int max_ms) {
    if (!kit.clock || kit_exiting()) return;
    int64_t now = now_ms();
    int64_t timeout = -1;
    auto bound = [&](int64_t ms) {
        if (ms < 0) return;
        if (timeout < 0 || ms < timeout) timeout = ms;
    };
    bound(max_ms);
    if (running) {
        bound(std::max<int64_t>(0, kit.next_minute - now));
        bound(std::max<int64_t>(0, kit.status_redraw_at - now));
        if (inactivity_on()) {
            int64_t limit = kit.last_caller_key + od_control.od_inactivity * int64_t{1000};
            int64_t warn = limit - inactivity_warn_ms();
            bound(std::max<int64_t>(0, (kit.inactivity_warned ? limit : warn) - now));
        }
    }
    std::vector<pollfd> fds;
    if (kit.line) {
        if (kit.line->input_pending()) timeout = 0;
        bound(kit.line->timeout_ms());
        if (kit.line->poll_fd() >= 0)
            fds.push_back(pollfd{kit.line->poll_fd(), kit.line->poll_events(), 0});
    }
    int console_at = -1;
    if (kit.console) {
        bound(kit.console->timeout_ms());
        if (kit.console->poll_fd() >= 0) {
            console_at = static_cast<int>(fds.size());
            fds.push_back(pollfd{kit.console->poll_fd(), kit.console->poll_events(), 0});
        }
    }
    // Nothing due at all (before start-up): still wake now and then.
    if (timeout < 0) timeout = kStatusEveryMs;
    timeout = std::min<int64_t>(timeout, 24 * 60 * 60 * 1000);

    int n = kit.clock->poll(fds.empty() ? nullptr : fds.data(), static_cast<int>(fds.size()),
                            static_cast<int>(timeout));
    if (n <= 0) return;
    if (kit.line && kit.line->poll_fd() >= 0 && fds[0].revents) kit.line->on_ready(fds[0].revents);
    if (console_at >= 0 && fds[console_at].revents)
        kit.console->on_ready(fds[console_at].revents);
}

void giveup_slice() { kernel_wait(55); }
