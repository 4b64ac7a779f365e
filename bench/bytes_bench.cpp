// Bytes on the caller's wire for the chat's everyday events, counted in
// process: the door runs against a scripted caller and a fake console and
// clock, once with a prefix of keys and once with the prefix followed by the
// event. The difference in what the caller received is the event's cost.
//
// Counters (per event, in bytes): typed_char, side_change, word_move, scroll
// (a window full of long rows) and short_scroll (a window of short rows),
// each for ANSI and AVATAR callers; typed_char also for a plain-text caller
// in the line-mode chat; the scrolls also for an ANSI caller whose terminal
// answers the kit's probe as a VT100 does (scroll regions). The other
// ANSI callers answer as a CP437 BBS terminal: the position only. Beside the bytes, `changed_cells` counts the cells
// of the caller's screen that the event changed: the least any encoding
// could have to touch. The time per iteration is that of one whole
// in-process door run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "term/screen.h"
#include "tests/support/door_harness.h"

namespace {

// One key at a time on the kit's fake clock, from either side.
struct Key {
    int64_t at;
    bool sysop;
    std::string bytes;
};

constexpr int64_t kHangUpAt = 100000;

struct Received {
    size_t bytes = 0;
    Screen screen;   // what the caller's terminal shows at the end
};

// What the caller received in one run of the door with these keys; the
// run ends when the carrier drops after the last key.
// A VT100's answer to the probe: its device attributes (as libvterm and
// xterm in VT100 mode give them), then the position of an 8-bit terminal.
std::string vt100_answer(std::string_view sent) {
    return sent.find("\x1b[6n") != std::string_view::npos ? "\x1b[?1;2c\x1b[1;3R" : "";
}

Received received(CallerKind kind, const std::vector<Key> &keys, bool vt = false) {
    DoorHarness h;
    CallerSetup caller;
    caller.kind = kind;
    h.remote_caller(caller);
    if (vt) h.line().respond_with(vt100_answer);
    for (const Key &k : keys) {
        if (k.sysop) {
            for (unsigned char c : k.bytes) h.console().press_at(k.at, c);
        } else {
            h.line().type_at(k.at, k.bytes);
        }
    }
    h.line().type_at(kHangUpAt, "");
    h.line().hang_up_when_done();
    h.run({});
    // The tests' decoder knows no scroll regions; the kit's model of the
    // caller's screen is what libvterm shows after them (the tests check it).
    return Received{h.sent().size(), vt ? kit.caller : h.caller_screen().screen()};
}

int changed_cells(const Screen &a, const Screen &b) {
    int n = 0;
    for (int r = 1; r <= Screen::kRows; ++r)
        for (int c = 1; c <= Screen::kCols; ++c) n += a.at(r, c) != b.at(r, c);
    return n;
}

std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A row of words in one letter, `width` characters, ending in a letter.
std::string words(char letter, size_t width) {
    std::string s;
    while (s.size() < width) s += (s.size() % 6 == 5) ? ' ' : letter;
    if (s.back() == ' ') s.back() = letter;
    return s;
}

struct Scenario {
    std::vector<Key> prefix, event;
    int events;  // how many of the counted event the event keys hold
};

// 50 characters typed into the caller's own window, no wrap.
Scenario typed_char() {
    Scenario s;
    s.prefix = {{100, false, "a"}};
    s.event = {{200, false, std::string("bcdefghijk") + "bcdefghijk" + "bcdefghijk" + "bcdefghijk" +
                                 "bcdefghijk"}};
    s.events = 50;
    return s;
}

// 40 keys, each from the side that did not type the one before: every one
// moves the cursor to the other window (the typed character included).
Scenario side_change() {
    Scenario s;
    s.prefix = {{100, false, "a"}, {200, true, "b"}};
    for (int i = 0; i < 20; ++i) {
        s.event.push_back({300 + 20 * i, false, "c"});
        s.event.push_back({310 + 20 * i, true, "d"});
    }
    s.events = 40;
    return s;
}

// The character typed at the wrap position while a five-letter word is in
// progress: the word is erased, the cursor goes down and the word comes
// again, followed by the character.
Scenario word_move() {
    Scenario s;
    std::string row = std::string(72, 'x') + " hello";  // cursor at column 79
    s.prefix = {{100, false, row}};
    s.event = {{200, false, "s"}};
    s.events = 1;
    return s;
}

// A carriage return on the last row of a full window of text: the window
// scrolls by the scroll distance.
Scenario scroll() {
    Scenario s;
    std::string text;
    for (int r = 0; r < 11; ++r) {
        text += words(static_cast<char>('a' + r), 78);
        if (r < 10) text += "\r";
    }
    s.prefix = {{100, false, text}};
    s.event = {{200, false, "\r"}};
    s.events = 1;
    return s;
}

// A carriage return on the last row of a full window of short rows (five
// characters each): most of what moves is blank.
Scenario short_scroll() {
    Scenario s;
    std::string text;
    for (int r = 0; r < 11; ++r) {
        text += std::string(5, static_cast<char>('a' + r));
        if (r < 10) text += "\r";
    }
    s.prefix = {{100, false, text}};
    s.event = {{200, false, "\r"}};
    s.events = 1;
    return s;
}

void run_scenario(benchmark::State &state, CallerKind kind, Scenario (*make)(), bool vt = false) {
    Scenario s = make();
    Received base = received(kind, s.prefix, vt);
    std::vector<Key> full = s.prefix + s.event;
    Received with;
    for (auto _ : state) {
        with = received(kind, full, vt);
        benchmark::DoNotOptimize(with.bytes);
    }
    double per = static_cast<double>(with.bytes) - static_cast<double>(base.bytes);
    state.counters["bytes_per_event"] = per / s.events;
    state.counters["changed_cells"] = changed_cells(base.screen, with.screen) / double(s.events);
    state.counters["events"] = s.events;
}

void BM_TypedChar_Ansi(benchmark::State &st) { run_scenario(st, CallerKind::Ansi, typed_char); }
void BM_TypedChar_Avatar(benchmark::State &st) { run_scenario(st, CallerKind::Avatar, typed_char); }
void BM_TypedChar_Plain(benchmark::State &st) { run_scenario(st, CallerKind::Plain, typed_char); }
void BM_SideChange_Ansi(benchmark::State &st) { run_scenario(st, CallerKind::Ansi, side_change); }
void BM_SideChange_Avatar(benchmark::State &st) { run_scenario(st, CallerKind::Avatar, side_change); }
void BM_WordMove_Ansi(benchmark::State &st) { run_scenario(st, CallerKind::Ansi, word_move); }
void BM_WordMove_Avatar(benchmark::State &st) { run_scenario(st, CallerKind::Avatar, word_move); }
void BM_Scroll_Ansi(benchmark::State &st) { run_scenario(st, CallerKind::Ansi, scroll); }
void BM_Scroll_Avatar(benchmark::State &st) { run_scenario(st, CallerKind::Avatar, scroll); }
void BM_Scroll_AnsiVt(benchmark::State &st) { run_scenario(st, CallerKind::Ansi, scroll, true); }
void BM_ShortScroll_Ansi(benchmark::State &st) { run_scenario(st, CallerKind::Ansi, short_scroll); }
void BM_ShortScroll_Avatar(benchmark::State &st) { run_scenario(st, CallerKind::Avatar, short_scroll); }
void BM_ShortScroll_AnsiVt(benchmark::State &st) { run_scenario(st, CallerKind::Ansi, short_scroll, true); }

BENCHMARK(BM_TypedChar_Ansi)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypedChar_Avatar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypedChar_Plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SideChange_Ansi)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SideChange_Avatar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WordMove_Ansi)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WordMove_Avatar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scroll_Ansi)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scroll_Avatar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scroll_AnsiVt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShortScroll_Ansi)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShortScroll_Avatar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShortScroll_AnsiVt)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
