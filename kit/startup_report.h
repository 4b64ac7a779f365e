// What start-up found on its way: the configuration file it read (and the
// names it looked at), the lines of it that it did not understand, and a
// fatal problem with what was tried. A real start passes each warning on and
// goes on; a dry run (`quortela check`) reads everything the same way, opens
// nothing, and prints it all at the end.
//
// Where a warning goes depends on the caller's line, which is known only
// once the drop file has been read: until then warnings are held. Then they
// go to standard error, or, where standard error is the caller's line (a
// door on standard input and output), to the system log and the sysop's
// status rows: the caller never sees them.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct StartupReport {
    bool dry_run = false;                   // read everything, open nothing, never end the process
    bool config_required = false;           // the sysop named the file (-C): missing is a warning
    std::vector<std::string> config_tried;  // configuration paths looked at, in order
    std::string config_path;                // the one read ("" none)
    std::vector<std::string> warnings;      // as shown, without the program's name
    size_t warnings_dropped = 0;            // beyond the number kept
    size_t warnings_passed = 0;             // warnings[] passed on so far
    bool dropped_told = false;              // "further warnings are not shown" passed on
    int stderr_is_line = -1;                // where they go: -1 not known yet (held)
    std::string line_text, console_text, speaker_text;   // a dry run's choices, in words
    bool local = false;
    int weekday = -1;                       // the configuration reader's today (0 Sunday)                     // a dry run's choice is local mode
    std::string fatal;                      // the fatal error's text ("" none)
    std::string fatal_detail;               // what was tried and how to fix it
};
extern StartupReport &startup_report;  // kept with the rest of the kit's state

// A warning about the set-up: kept for the report and, on a real start,
// passed on (above): on standard error with "quortela: " before it, or
// through sysop_log(). A file of random bytes must not flood the BBS's log:
// beyond the first 20 only the number is kept.
void startup_warning(const std::string &text);
// The caller's line is known: `stderr_is_line` tells where warnings go.
// Those held are passed on now, later ones as they come.
void startup_warnings_route(bool stderr_is_line);

// A line for the sysop and the BBS that the caller must not see: into the
// system log (as quortela[PID]), and onto the sysop's status rows for a
// few seconds once the chat opens (at once when it is open).
void sysop_log(const std::string &text);

// A warning that belongs in the system log whatever standard error is (the
// console's reasons: nobody may be reading standard error then).
void startup_warning_logged(const std::string &text);
