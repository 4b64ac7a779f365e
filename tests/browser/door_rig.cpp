// Real doors for the browser tests, driven over standard input: each line
// is a JSON request, each answer a JSON line on standard output. The doors
// run as a BBS runs them (the caller on a pseudo-terminal, no console named),
// their console sockets in the directory given, which quortela-web is told
// too (QUORTELA_TMPDIR). Between requests the callers' output is read, so
// no door waits on a full terminal.
//
//   door_rig TMPDIR
//   {"op":"start","node":1,"caller":"John Smith","page":false}
//   {"op":"send","node":1,"text":"hello"}            the caller types
//   {"op":"wait","node":1,"text":"hi","ms":10000}    the caller's screen shows it
//   {"op":"screen","node":1}                         the caller's screen: text and attributes
//   {"op":"alive","node":1}
//   {"op":"end","node":1}                            SIGTERM, as a BBS ends a call
//   {"op":"attach_screen","node":1}                  `quortela attach` shows this
//   {"op":"attach_echo","node":1,"keys":100}         key-to-echo of `quortela attach`, in us,
//                                                    and the bytes its terminal got for them
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "term/cp437.h"
#include "term/screen.h"
#include "tests/support/proc_harness.h"

namespace {

using nlohmann::json;

#if defined(QUORTELA_HAVE_VTERM)

std::string tmpdir;
std::map<int, std::unique_ptr<e2e::DoorRun>> doors;

std::vector<std::string> config_for(bool page) {
    if (!page) return {};
    std::vector<std::string> lines = {"PageDuration 100"};
    for (const char *day : {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"})
        lines.push_back(std::string(day) + "PagingHours 0:00 23:59");
    return lines;
}

std::string socket_of(int node) {
    return tmpdir + "/quortela-" + std::to_string(geteuid()) + "/node" + std::to_string(node) + ".sock";
}

e2e::DoorRun *door(const json &req) {
    auto it = doors.find(req.value("node", 0));
    return it == doors.end() ? nullptr : it->second.get();
}

json start(const json &req) {
    const int node = req.value("node", 1);
    const bool page = req.value("page", false);
    auto run = std::make_unique<e2e::DoorRun>();
    run->drop_file("DOOR.SYS", e2e::with_line(e2e::door_sys(), 10, req.value("caller", "John Smith")));
    run->config(config_for(page));
    run->env("QUORTELA_TMPDIR", tmpdir);
    run->caller_on_stdio();
    run->console_as_configured();
    std::vector<std::string> args = {"-P" + run->dir().path(), "-N" + std::to_string(node)};
    if (page) args.push_back("-PAGE");
    if (!run->start(args)) return {{"ok", false}, {"error", "the door did not start"}};
    e2e::DoorRun &r = *run;
    const std::string sock = socket_of(node);
    if (!r.wait([&] { return access(sock.c_str(), F_OK) == 0; }))
        return {{"ok", false}, {"error", "no console socket"}, {"diagnostics", r.diagnostics()}};
    doors[node] = std::move(run);
    return {{"ok", true}, {"socket", sock}};
}

// A screen as rows of Unicode text (CP437's screen glyphs) and of PC
// attributes, rows and columns from 0, and the cursor.
json caller_screen(e2e::DoorRun &run) {
    CallerScreen s = run.caller_screen();
    json rows = json::array(), attrs = json::array();
    for (int r = 1; r <= 25; ++r) {
        std::string text;
        json a = json::array();
        for (int c = 1; c <= 80; ++c) {
            Cell cell = s.at(r, c);
            utf8_append(text, cp437_glyph(cell.ch));
            a.push_back(cell.attr);
        }
        rows.push_back(text);
        attrs.push_back(a);
    }
    return {{"ok", true}, {"rows", rows}, {"attrs", attrs}, {"cursor", {s.row() - 1, s.col() - 1}}};
}

json vterm_screen(const VtermScreen &s) {
    json rows = json::array(), attrs = json::array();
    for (int r = 1; r <= s.rows(); ++r) {
        std::string text;
        json a = json::array();
        for (int c = 1; c <= s.cols(); ++c) {
            utf8_append(text, s.glyph(r, c));
            a.push_back(s.attr(r, c));
        }
        rows.push_back(text);
        attrs.push_back(a);
    }
    return {{"ok", true}, {"rows", rows}, {"attrs", attrs}, {"cursor", {s.cursor_row() - 1, s.cursor_col() - 1}}};
}

// Reads both ends until neither has said anything for `quiet_ms`.
void settle(e2e::ToolRun &sysop, e2e::DoorRun &run, int quiet_ms = 50) {
    for (int i = 0; i < 200; ++i) {
        const size_t before = sysop.terminal().received().size() + run.caller().received().size();
        e2e::pump({&sysop.terminal(), &run.caller()}, quiet_ms);
        if (sysop.terminal().received().size() + run.caller().received().size() == before) return;
    }
}

bool bar_shown(const VtermScreen &s) { return s.row_cp437(12).find("Top : ") != std::string::npos; }

json attach_screen(e2e::DoorRun &run, int node) {
    e2e::ToolRun sysop;
    if (!sysop.start({"attach", std::to_string(node)}, tmpdir)) return {{"ok", false}, {"error", "no attach"}};
    if (!sysop.wait([&] { return bar_shown(sysop.screen()); }, {&run.caller()}))
        return {{"ok", false}, {"error", "attach showed no chat"}, {"screen", sysop.screen().dump()}};
    // What the first frame leaves drawn settles within a moment.
    settle(sysop, run, 200);
    json out = vterm_screen(sysop.screen());
    sysop.terminal().send("\x1d");  // Ctrl-] detaches
    sysop.wait_exit();
    return out;
}

// Letters typed into `quortela attach`'s terminal until each comes back
// there; every 61st key is Enter (not timed), so the window never wraps.
json attach_echo(e2e::DoorRun &run, int node, int keys) {
    e2e::ToolRun sysop;
    if (!sysop.start({"attach", std::to_string(node)}, tmpdir)) return {{"ok", false}, {"error", "no attach"}};
    if (!sysop.wait([&] { return bar_shown(sysop.screen()); }, {&run.caller()}))
        return {{"ok", false}, {"error", "attach showed no chat"}};
    settle(sysop, run, 200);
    json us = json::array();
    size_t bytes = 0;   // what the terminal got for the timed keys
    for (int i = 1; i <= keys; ++i) {
        const bool enter = i % 61 == 0;
        const char key = enter ? '\r' : static_cast<char>('a' + i % 26);
        e2e::Endpoint &t = sysop.terminal();
        t.drain();
        const size_t from = t.received().size();
        const auto sent = std::chrono::steady_clock::now();
        if (!t.send(std::string(1, key))) return {{"ok", false}, {"error", "the attach's terminal is gone"}};
        const bool echoed = sysop.wait([&] {
            return enter ? t.received().size() > from
                         : t.received().find(key, from) != std::string::npos;
        }, {&run.caller()});
        const auto got = std::chrono::steady_clock::now();
        if (!echoed) return {{"ok", false}, {"error", "no echo"}};
        // Let the frame finish before the next key.
        settle(sysop, run, 5);
        if (!enter) {
            us.push_back(std::chrono::duration<double, std::micro>(got - sent).count());
            bytes += t.received().size() - from;
        }
    }
    sysop.terminal().send("\x1d");
    sysop.wait_exit();
    return {{"ok", true}, {"us", us}, {"bytes", bytes}};
}

json handle(const json &req) {
    const std::string op = req.value("op", "");
    if (op == "start") return start(req);
    e2e::DoorRun *run = door(req);
    if (!run) return {{"ok", false}, {"error", "no such door"}};
    const int node = req.value("node", 0);
    if (op == "send") return {{"ok", run->caller().send(req.value("text", ""))}};
    if (op == "wait") {
        const std::string text = req.value("text", "");
        const bool ok = run->wait([&] { return run->caller_screen().contains(text); }, req.value("ms", 10000));
        json out = {{"ok", ok}};
        if (!ok) out["diagnostics"] = run->diagnostics();
        return out;
    }
    if (op == "screen") return caller_screen(*run);
    if (op == "alive") {
        e2e::pump({&run->caller()}, 0);
        const bool ended = run->process().ended();
        return {{"ok", true}, {"alive", !ended}, {"status", run->process().status()}};
    }
    if (op == "end") {
        run->process().signal(SIGTERM);
        return {{"ok", true}, {"status", run->wait_exit()}};
    }
    if (op == "attach_screen") return attach_screen(*run, node);
    if (op == "attach_echo") return attach_echo(*run, node, req.value("keys", 100));
    return {{"ok", false}, {"error", "unknown op"}};
}

#endif

}  // namespace

int main(int argc, char **argv) {
#if defined(QUORTELA_HAVE_VTERM)
    if (argc != 2) {
        std::fprintf(stderr, "usage: door_rig TMPDIR\n");
        return 2;
    }
    tmpdir = argv[1];
    signal(SIGPIPE, SIG_IGN);
    std::string input;
    for (;;) {
        size_t eol = input.find('\n');
        if (eol == std::string::npos) {
            pollfd in = {0, POLLIN, 0};
            if (poll(&in, 1, 20) == 0) {
                // Nothing asked: read what the doors wrote.
                std::vector<e2e::Endpoint *> callers;
                for (auto &d : doors) callers.push_back(&d.second->caller());
                e2e::pump(callers, 0);
                continue;
            }
            char buf[4096];
            ssize_t n = read(0, buf, sizeof buf);
            if (n <= 0) break;
            input.append(buf, static_cast<size_t>(n));
            continue;
        }
        const std::string line = input.substr(0, eol);
        input.erase(0, eol + 1);
        json answer;
        try {
            answer = handle(json::parse(line));
        } catch (const std::exception &e) {
            answer = {{"ok", false}, {"error", e.what()}};
        }
        std::cout << answer.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
    }
    doors.clear();
    return 0;
#else
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "door_rig: libvterm is not installed\n");
    return 77;
#endif
}
