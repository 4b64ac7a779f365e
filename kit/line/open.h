// Opens the caller's line from --line / configuration / drop file.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "kit/line/line.h"
#include "kit/options.h"

// Which line the options and the drop file choose, before anything is
// opened. False with `error` set when the choice cannot work (a descriptor
// that is not open, no serial device).
struct LinePlan {
    enum Kind { Local, Stdio, Fd, Serial, Tcp, Listen } kind = Stdio;
    int fd = -1;                    // Fd
    std::string device;             // Serial
    std::string host, port;         // Tcp, Listen (host "" listens on 127.0.0.1)
    bool telnet = false;
    bool utf8 = false;
    std::string why;                // what chose it, in words
};
bool line_plan(const KitOptions &options, const DropInfo &drop, LinePlan &plan, std::string &error);
// The plan in words, for quortela check.
std::string line_plan_text(const LinePlan &plan);

// Chooses and opens the line. `local` comes back true when the choice is
// local mode (no line). On a fatal error (a named device that cannot be
// opened) returns null with `error` set. A line that waits for its caller
// (listen) runs `before_waiting` once it listens and before it takes anyone.
std::unique_ptr<Line> line_open(const KitOptions &options, const DropInfo &drop, bool &local,
                                std::string &error,
                                const std::function<void()> &before_waiting = {});
// A --line= value taken apart: MODE[:ARGUMENT][,raw|,telnet]. Only the form
// is checked (a known mode with an argument of its kind); nothing is opened.
struct LineChoice {
    std::string mode;   // lower case: stdio, fd, serial, tcp, listen, local
    std::string arg;
    int telnet = -1;    // -1: the mode's default, 0 ",raw", 1 ",telnet"
};
bool line_choice_parse(const std::string &given, LineChoice &out, std::string &error);

// Text for --help: the line choices and how the default is picked.
const char *line_usage();

// Puts a terminal the line put into raw mode back as it was, from a signal
// handler (async-signal-safe).
void line_emergency_restore();
