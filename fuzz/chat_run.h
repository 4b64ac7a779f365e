// The run shared by the chat-input fuzz targets: the input reaches the door
// as a caller's bytes on a real line (a socket through FdLine, so telnet,
// the UTF-8 charset and the caller's key decoding all run as on a call),
// with the fake console, clock and speaker for the rest. The first byte
// chooses telnet, the option offer at connect, UTF-8 and AVATAR; the rest is
// typed at once. Once the line has given everything and the fake clock has
// moved on two seconds more (a lone Escape has timed out), the run checks
// the invariants and ends. Throughout: the kit's queues stay within their
// bounds.
#pragma once
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "term/screen.h"
#include "fuzz/fuzz_support.h"
#include "kit/kernel_parts.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "kit/line/fd_line.h"
#include "quortela/door.h"
#include "tests/doubles/fake_clock.h"
#include "tests/doubles/fake_waiter.h"
#include "tests/doubles/fake_console.h"
#include "tests/doubles/fake_speaker.h"

namespace fuzz {

// More than this many caller bytes add nothing the first 4096 do not; the
// door's output for them still fits the socket's buffers.
constexpr size_t kMaxCallerBytes = 4096;

struct ChatInput {
    bool telnet, announce, utf8, avatar;
};

inline ChatInput chat_input(uint8_t flags) {
    return {(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0};
}

// Two cells that look the same: the same character and background, and the
// same foreground where it shows (a blank has none).
inline bool look_alike(const Cell &a, const Cell &b) {
    if (a.ch != b.ch || (a.attr & 0x70) != (b.attr & 0x70)) return false;
    const bool blank = a.ch == ' ' || a.ch == 0 || a.ch == 0xFF;
    return blank || (a.attr & 0x8F) == (b.attr & 0x8F);
}

// Rows `rows` of the sysop's screen ending at `local_last` against those of
// the caller's ending at `caller_last`, as the eye sees them; `what` names
// the failure, with the first cell that differs on standard error.
inline void same_rows(int rows, int local_last, int caller_last, const char *what) {
    for (int k = 0; k < rows; ++k)
        for (int col = 1; col <= Screen::kCols; ++col) {
            const Cell &l = kit.screen.at(local_last - k, col), &c = kit.caller.at(caller_last - k, col);
            if (look_alike(l, c)) continue;
            std::fprintf(stderr, "sysop's row %d, caller's row %d, column %d: %02x/%02x against %02x/%02x\n",
                         local_last - k, caller_last - k, col, l.ch, l.attr, c.ch, c.attr);
            fail(what);
        }
}

namespace detail {
struct RunEnded {};
[[noreturn]] inline void end_run(int) { throw RunEnded{}; }

struct ChatRunState {
    int door_fd = -1;
    int64_t idle_since = -1;        // fake time the line was first seen empty
    void (*check)() = nullptr;      // the target's invariants
};
inline ChatRunState &state() {
    static ChatRunState s;
    return s;
}

inline bool caller_input_used_up() {
    int unread = 0;
    if (::ioctl(state().door_fd, FIONREAD, &unread) != 0) unread = 0;
    return unread == 0 && !kit.line->input_pending() && kit.caller_held.empty() && kit.keys.empty();
}

// Every kernel pass: the door's own hook, the bounds, and the end of the run.
inline void kernel_hook() {
    time_slice();
    if (kit.keys.caller_keys() > KeyQueue::kMaxPerSide) fail("caller's keys beyond their bound");
    if (auto *line = dynamic_cast<FdLine *>(kit.line.get()); line && line->queued() > FdLine::kMaxQueue)
        fail("caller's output queue beyond its bound");
    ChatRunState &s = state();
    if (!caller_input_used_up()) {
        s.idle_since = -1;
        return;
    }
    const int64_t now = kit.clock->now_ms();
    if (s.idle_since < 0) s.idle_since = now;
    if (now - s.idle_since < 2000) return;
    if (s.check) s.check();
    throw RunEnded{};
}
}  // namespace detail

// Runs the door's chat as it is started after od_init: the split-screen
// chat, which hands a caller without ANSI or AVATAR to the line-mode chat.
inline void run_chat(const uint8_t *data, size_t size, bool plain, void (*check)()) {
    if (size == 0) return;
    const ChatInput in = chat_input(data[0]);
    const size_t n = std::min(size - 1, kMaxCallerBytes);

    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) fail("no socket pair");
    size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(sv[0], data + 1 + done, n - done);
        if (w <= 0) fail("caller's bytes do not fit the socket");
        done += size_t(w);
    }

    kit_reset();
    door_reset();
    kit_set_exit_function(detail::end_run);
    detail::state() = {sv[1], -1, check};
    auto clock = std::make_unique<FakeClock>();
    auto console = std::make_unique<FakeConsole>(clock.get());
    auto speaker = std::make_unique<FakeSpeaker>(clock.get());
    FdLineOptions options;
    options.telnet = in.telnet;
    options.announce = in.announce;
    options.utf8 = in.utf8;
    options.own_fds = true;
    auto waiter = std::make_unique<FakeWaiter>(*clock);
    kit_use(std::make_unique<FdLine>(sv[1], sv[1], options), std::move(console), std::move(clock),
            std::move(waiter), std::move(speaker));

    OdControl &c = od_control;
    c.od_info_type = INFO_CUSTOM;
    std::snprintf(c.user_name, sizeof c.user_name, "John Smith");
    std::snprintf(c.sysop_name, sizeof c.sysop_name, "Jane Doe");
    std::snprintf(c.user_location, sizeof c.user_location, "Springfield");
    c.user_timelimit = 45;
    c.user_ansi = !plain && !in.avatar;
    c.user_avatar = !plain && in.avatar;
    c.baud = 38400;
    c.od_before_exit = exit_func;
    c.od_ker_exec = detail::kernel_hook;
    c.od_nocopyright = 1;
    try {
        od_init();
        od_control.key_chat = 0xFFFF;
        fullscreen_chat();
        fail("the chat ended without the sysop's Escape");
    } catch (const detail::RunEnded &) {
    }
    kit_reset();
    door_reset();
    ::close(sv[0]);
}

}  // namespace fuzz
