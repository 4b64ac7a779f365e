// State shared by the kit's own modules. Nothing outside kit/ and tests
// includes this.
#pragma once
#include <climits>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/chat_log.h"
#include "kit/config/config.h"
#include "kit/dropfile/dropfile.h"
#include "kit/dropfile/session.h"
#include "kit/startup_report.h"
#include "term/encoder.h"
#include "kit/key_queue.h"
#include "kit/line/line.h"
#include "kit/line/terminal_probe.h"
#include "kit/options.h"
#include "kit/status_inputs.h"
#include "pc/clock.h"
#include "pc/console.h"
#include "pc/waiter.h"
#include "term/keys.h"
#include "pc/pc.h"
#include "pc/speaker.h"
#include "pc/system_log.h"

// The kernel's bookkeeping from pass to pass (kernel.cpp).
struct KernelPasses {
    bool running = false;         // start-up done: timers count
    bool in_hook = false;         // od_ker_exec runs
    int passes_since_poll = 0;
    bool key_seen = false;        // a key from either side in this pass
    int64_t pass_now = 0;         // the clock as the pass read it
    int passes_since_clock = 0;
    bool clock_stale = true;
    size_t held_at = 0;           // caller_held's first byte not yet queued
    int64_t frame_at = INT64_MIN / 2;  // when the sysop was last shown a frame
    std::string caller_out;       // output for the caller not yet handed to the line
    // What the status line shows that the kernel itself changes; a change
    // redraws it in the same pass.
    struct StatusSeen {
        int timelimit = 0, page = 0;
        bool chat = false, wantchat = false, keyboard_off = false;
        bool sysop_notice = false;  // a sysop's notice holds the rows: its end redraws them
        bool operator==(const StatusSeen &) const = default;
    } status_seen;
};

// od_exit's steps (exit.cpp): once begun, a second od_exit goes on from
// the next step with the first errorlevel.
struct ExitSteps {
    bool exiting = false;
    int first_errorlevel = 0;
    bool first_hangup = false;
    int next_step = 0;
    bool last_notice = false;     // the call ends on a notice the caller is to read
};

// Start-up (init.cpp).
struct StartUp {
    bool rest_done = false;       // kit_startup_rest has run
    bool clock_injected = false;  // a test gave the clock: no signal handling
};

// The screen models and the notice over them live in KitScreens
// (kit/kit_screens.h, defined in state.cpp), so that a change to the screen
// model rebuilds only the modules that draw; KitState names them by
// reference.
class Screen;
class LayeredScreen;
struct KernelNotice;

// The kit's state but its screens: kit_reset's one assignment puts all of
// it back.
struct KitData {
    bool started = false;
    KitOptions options;

    std::optional<StatusInputs> status_drawn;  // what status_draw drew them from; none yet
    Terminal terminal = Terminal::Ansi;
    std::unique_ptr<Encoder> encoder;    // the caller's terminal
    bool encoder_vt = false;             // made for a VT-class terminal
    int remote_attr = -1;                // caller's attribute as sent, -1 unknown
    bool caller_at_line_start = true;    // the last byte sent to the caller ended a line

    std::unique_ptr<Line> line;          // null in local mode
    // What the caller's terminal was found to be (caller_probe.cpp).
    struct CallerFound {
        bool asked = false;              // the probe went out
        TerminalProbe probe;
        bool utf8 = false;               // output and input in UTF-8
        bool vt = false;                 // scroll regions (the ANSI encoder's)
        int64_t late_until = 0;          // a late answer is still taken out until then
    } found;
    std::unique_ptr<Console> console;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<Waiter> waiter;      // every wait, in the clock's time
    std::unique_ptr<Speaker> speaker;
    ChatLog chat_log;

    KeyQueue keys;                       // input buffer, both sides
    std::string caller_held;             // the caller's bytes read, not yet decoded: no room in `keys`
    KeyDecoder caller_keys = KeyDecoder::for_caller();  // the caller's bytes to keys
    char sysop_key = 0;                  // side of the key queued last
    char sysop_color = 0;

    int64_t next_minute = 0;             // when a minute comes off the caller's time
    int64_t last_caller_key = 0;         // for inactivity
    int status_page = 0;                 // F1..F10 status line chosen
    bool keyboard_off = false;           // Alt-K
    bool in_kernel = false;
    bool in_shell = false;
    int time_warned = 0;                 // lowest warning already given
    bool inactivity_warned = false;
    std::string personality = "STANDARD";
    std::vector<std::string> notices;    // sysop notices not yet on standard error
    int64_t notice_shown_until = 0;      // the status line stays off the last notice until then
    std::vector<std::string> notices_at_chat;  // sysop_log lines for the status rows once the chat opens
    bool chat_opened = false;            // the chat has opened: sysop_log lines show at once
    std::unique_ptr<SystemLog> system_log;  // opened at its first line
    DoorState door_state = DoorState::Other;  // what the door said it is doing

    KernelPasses kernel;
    ExitSteps exit;
    StartUp start;
    StartupReport report;                // startup_report
    DropInfo drop_info;                  // drop_info
    dropfile::DropSession drop_session;  // dropfile::drop_session
    dropfile::SearchTrace drop_search;   // dropfile::search_trace
    ConfigState config;                  // the configuration reader's
};

// The kit's state, every module's in one place, the screens by name.
struct KitState : KitData {
    KitState();
    // The line and the console go first: they wait with the clock and the
    // waiter as they close (kit_reset's assignment already goes in that
    // order).
    ~KitState();
    KitState(const KitState &) = delete;
    KitState &operator=(const KitState &) = delete;

    // Two audiences, two models (see KitScreens).
    Screen &screen;                      // the local screen
    Screen &status;                      // the status rows (24 and 25 used)
    Screen &status_row;                  // the same in one row (24), for a console of 24 rows
    LayeredScreen &shown;                // the local screen under the status rows
    Screen &caller;                      // the caller's screen
    KernelNotice &notice;                // the kernel's warning on show
};
extern KitState kit;

// Output plumbing: bytes to the caller only (encoded already), collected
// until the kernel waits or kit_send_now() hands them to the line.
void kit_send(std::string_view bytes);
void kit_send_now();
// A key in BIOS form into the input buffer: its character, or for an
// extended key (character 0) a 0 and then its scan code.
void kit_queue_key(uint16_t code, bool local);
// After od_get_key gave the 0 of an extended key (either side's), drops its
// scan code, which comes next; false when the key was no extended key.
bool kit_drop_scan_code();
// One kernel pass, then the next key of the input buffer into `key`
// (od_last_input set to its side); false when none is queued. Unlike
// od_get_key it tells a key 0 from no key.
bool kit_take_key(QueuedKey &key);
// One kernel pass; `force_status` redraws the status line now.
void kernel_pass(bool force_status);
// Send what is held for both screens, then block until a key, a timer,
// writable output or max_ms (-1: the next timer).
void kernel_wait(int max_ms);
// Send what is held for the caller and bring the sysop's console up to date
// (before the door blocks outside the kernel).
void kit_flush_output();
// Wait `ms` with nothing else running (the page's tones), except that the
// caller's line is watched: a lost carrier or a terminating signal ends the
// door at once, and the caller's bytes are read for the kernel to take later.
void kit_delay(int ms);
// Give up the rest of the time slice: wait up to one tick (55 ms) or until a key.
void giveup_slice();
// Draw the status line (rows 24-25) into its layer, and in one row into
// kit.status_row (its row kStatusRow).
constexpr int kStatusRow = 24;
void status_draw();
// The local screen as the sysop's console shows it, the status rows over it.
const Screen &kit_local_shown();
// Show the local screen on the sysop's console.
void kit_refresh_local();

// The caller's terminal asked what it is, before the first screen
// (caller_probe.cpp): an ANSI caller, unless the sysop forced a charset.
void caller_probe_run();
// The caller's bytes `bytes` without an answer of the probe that came after
// its wait (the kernel's hook on every read of the line).
void caller_probe_late(std::string &bytes);
// The caller's charset in use: UTF-8 (forced or found), else CP437.
bool kit_caller_utf8();
// The charset as the sysop's pages and `quortela check` name it:
// "UTF-8", "CP437", with how it was chosen.
std::string kit_caller_charset_text();
// What a start would do about the charset, for quortela check: "Auto"
// and how it decides, or the charset the sysop set.
std::string kit_charset_plan_text();

// Test seams.
// How od_exit ends the process (default: exit()). Tests throw instead.
void kit_set_exit_function(void (*fn)(int errorlevel));
// Back-ends chosen by the test instead of the real ones (any may be null:
// then od_init picks the real one).
void kit_use(std::unique_ptr<Line> line, std::unique_ptr<Console> console,
             std::unique_ptr<Clock> clock, std::unique_ptr<Waiter> waiter,
             std::unique_ptr<Speaker> speaker);
// Everything back to its initial state, od_control included.
void kit_reset();

// Where the line-mode chat takes its erase buffer from and gives it back to
// (default malloc/free; null for either puts the default back). Tests make
// the allocation fail.
void kit_set_chat_allocator(void *(*alloc)(std::size_t), void (*release)(void *));
