// The caller's terminal asked what it is before the first screen: the
// request goes out, the door waits a short while for the answers, and the
// charset and the scroll regions follow from them. Keys typed meanwhile go
// on to the key decoder in order; the answers never do.
#include <poll.h>

#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "kit/line/charset.h"

namespace {

// How long an answer is awaited. A terminal answers at once (libvterm in
// the write that asks, tmux on a pseudo-terminal in under half a
// millisecond), so the wait is one round trip over the caller's connection:
// some 300 ms to a terminal across the world. A terminal that stays silent costs the caller
// this much before the first screen.
constexpr int kAnswerWaitMs = 400;
// An answer later than that is still kept from the chat for this long.
constexpr int64_t kLateAnswerMs = 10000;

bool forced() { return !kit.options.charset.empty() && kit.options.charset != "auto"; }

bool forced_utf8() { return kit.options.charset == "utf8"; }

int64_t clock_ms() { return kit.clock ? kit.clock->now_ms() : 0; }

// Waits at most `ms` for the caller's line (its descriptor, or a line of its
// own timing), reading what came.
void wait_line(int64_t ms) {
    Line &line = *kit.line;
    if (int next = line.timeout_ms(); next >= 0 && next < ms) ms = next;
    if (int revents = wait_on(*kit.waiter, line, static_cast<int>(ms)); revents > 0)
        line.on_ready(static_cast<short>(revents));
}

}  // namespace

void caller_probe_run() {
    KitState::CallerFound &f = kit.found;
    f.utf8 = forced_utf8();
    if (!kit.line || !kit.clock || !kit.waiter || forced() || od_control.od_force_local) return;
    if (!od_control.user_ansi || od_control.user_avatar || od_control.user_rip) return;

    kit_send_now();
    f.asked = true;
    kit.line->send(TerminalProbe::request());
    kit.line->flush(0);
    const int64_t deadline = clock_ms() + kAnswerWaitMs;
    for (;;) {
        f.probe.feed(kit.line->take_input());
        if (f.probe.answered() || !kit.line->carrier()) break;
        const int64_t left = deadline - clock_ms();
        if (left <= 0) break;
        wait_line(left);
    }
    // Keys typed during the wait come after any read before it.
    kit.caller_held += f.probe.finish();
    if (!f.probe.answered()) f.late_until = clock_ms() + kLateAnswerMs;

    f.vt = f.probe.vt();
    // What the caller types is read as UTF-8 where it is valid UTF-8 in
    // either charset: a BBS that converts the door's CP437 for a UTF-8
    // client passes the client's keys on as they are.
    if (f.probe.charset() == TerminalProbe::Charset::Utf8) {
        f.utf8 = true;
        kit.line->set_output_utf8(true);
    }
}

void caller_probe_late(std::string &bytes) {
    KitState::CallerFound &f = kit.found;
    if (f.late_until == 0 || bytes.empty()) return;
    if (kit.kernel.pass_now >= f.late_until) {
        f.late_until = 0;
        return;
    }
    f.probe.strip_late(bytes);
}

bool kit_caller_utf8() { return kit.found.utf8; }

std::string kit_caller_charset_text() {
    const KitState::CallerFound &f = kit.found;
    const char *name = f.utf8 ? "UTF-8" : "CP437";
    if (forced()) return std::string(name) + " (set)";
    if (!f.asked) return name;
    if (f.probe.charset() == TerminalProbe::Charset::Unknown) return std::string(name) + " (no answer)";
    return std::string(name) + " (found)";
}

std::string kit_charset_plan_text() {
    if (forced()) return forced_utf8() ? "UTF-8 (set)" : "CP437 (set)";
    return "Auto (an ANSI caller's terminal is asked whether it shows UTF-8; CP437 when it does "
           "not answer, and for AVATAR, RIPscrip and plain-text callers)";
}
