// One attach to a door's console socket from the sysop's terminal: raw mode,
// the door's screen drawn whole and then live, the sysop's keys to the door,
// Ctrl-] to detach. The terminal is left as it was found (its own screen
// back, attributes reset, the original mode), also on each ending signal
// (pc/ending_signals.h).
#pragma once
#include <sys/types.h>

#include <string>

enum class AttachEnd {
    Detached,     // Ctrl-]
    DoorEnded,    // the door closed the socket
    TakenOver,    // another sysop attached; `message` says so
    Signalled,    // an ending signal: the tool ends
    TerminalGone, // the sysop's terminal hung up or closed: the tool ends
    Failed,       // nobody listens at the path, or the terminal is no terminal
};

// `owner`: the user the door must run as (see sysop/live_doors.h); any
// other is refused before a key or a screen byte passes.
AttachEnd attach_session(const std::string &path, uid_t owner, std::string &message);


// Tells the sysop how an attach ended; the tool's exit status.
int report_attach_end(AttachEnd end, const std::string &message);
