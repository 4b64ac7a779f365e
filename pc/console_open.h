// Opens the sysop's console and the speaker.
#pragma once
#include <memory>
#include <string>

#include "pc/console.h"
#include "pc/speaker.h"

// What the door's configuration says about its console sockets.
struct ConsoleSetup {
    int node = 0;               // 0: no default socket (headless instead)
    std::string group;          // ConsoleGroup: sockets opened to this group
};

// choice: "" (pick: a terminal that is not the caller's line, else the
// node's socket in the console directory), "none", "tty" (the controlling
// terminal), "socket:PATH", or a device path such as /dev/pts/3.
// `line_fds` are the caller's descriptors (not usable as the console). Null
// with `error` set when the console cannot be had.
std::unique_ptr<Console> console_open(const std::string &choice, int line_fd_in, int line_fd_out,
                                      std::string &error, const ConsoleSetup &setup = {});
const char *console_usage();
// True when `choice` is one of the forms above (nothing is opened);
// otherwise false with `error` naming it.
bool console_choice_check(const std::string &choice, std::string &error);

// The console `choice` (as above, %d already replaced; `node` names the
// default socket; `group` is the ConsoleGroup, "" for none) in words,
// opening nothing; `problem` is set when opening it is bound to fail (a
// socket's directory that does not exist, a device that is not there, a
// ConsoleGroup that names no group).
std::string console_describe(const std::string &choice, int node, const std::string &group,
                             std::string &problem);
// The speaker back-end that `forced` (below) gives, in words.
std::string speaker_describe(const std::string &forced);

// forced: "" (first that works: evdev, KIOCSOUND, bell), "evdev", "kiocsound",
// "bell", "none".
std::unique_ptr<Speaker> speaker_open(const std::string &forced, Console *console);
// Turns a sounding tone off from a signal handler (async-signal-safe).
void speaker_emergency_off();

// Puts the console's terminal back as it was found, from a signal handler
// (async-signal-safe).
void console_emergency_restore();
