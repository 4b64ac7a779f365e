// The signals that end the door and the sysop's tools from outside, in one
// table: each ends them the way SIGTERM does, the terminal put back first.
// SIGHUP is also how a lost carrier shows. SIGPIPE ends a tool whose output
// went into a pipe nobody reads any more; the door ignores it (a write into
// a closed socket or pipe fails instead, and the line's carrier says the
// rest).
#pragma once
#include <signal.h>

inline constexpr int kEndingSignals[] = {SIGHUP,  SIGTERM, SIGINT,  SIGQUIT, SIGPIPE,
                                         SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM};
inline constexpr int kEndingSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

inline void add_ending_signals(sigset_t &set) {
    for (int s : kEndingSignals) sigaddset(&set, s);
}

inline void remove_ending_signals(sigset_t &set) {
    for (int s : kEndingSignals) sigdelset(&set, s);
}
