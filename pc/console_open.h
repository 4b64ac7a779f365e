// Opens the sysop's console and the speaker.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "pc/console.h"
#include "pc/speaker.h"

class Clock;
class Waiter;

// What the door's configuration says about its console sockets.
struct ConsoleSetup {
    int node = 0;               // 0: no node socket (local mode): a terminal alone, else headless
    std::string socket_path;    // ConsoleSocket, the node put in; "" the console directory's
    std::string group;          // ConsoleGroup: sockets opened to this group
    // Told why a console that could not be had is left out while the door
    // goes on with the other.
    std::function<void(const std::string &)> warn;
    bool group_shell = false;   // ConsoleGroupShell: members may run the sysop's shell
    Clock *clock = nullptr;     // the consoles' time (null: the monotonic clock)
    Waiter *waiter = nullptr;   // their waits (null: the real waiter)
};

// choice: "" (the node's socket, and beside it a terminal the door runs on
// that is not the caller's line, both showing the one screen), "none",
// "tty" (the controlling terminal), "socket:PATH", or a device path such as
// /dev/pts/3: a choice named is that console alone.
// `line_fds` are the caller's descriptors (not usable as the console). Null
// with `error` set when the console cannot be had. A console socket that
// cannot be made (its directory is another user's, say) never stops the
// door: it goes on without it (headless when there is no other console),
// and `setup.warn` is told why and the fix.
std::unique_ptr<Console> console_open(const std::string &choice, int line_fd_in, int line_fd_out,
                                      std::string &error, const ConsoleSetup &setup = {});
const char *console_usage();
// True when `choice` is one of the forms above (nothing is opened);
// otherwise false with `error` naming it.
bool console_choice_check(const std::string &choice, std::string &error);

// The console `choice` (as above, %d already replaced) with `setup`, in
// words, opening nothing; `problem` is set when opening it is bound to fail
// (a socket's directory that does not exist, a device that is not there, a
// ConsoleGroup that names no group).
std::string console_describe(const std::string &choice, const ConsoleSetup &setup,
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
