// What start-up found on its way: the configuration file it read (and the
// names it looked at), the lines of it that it did not understand, and a
// fatal problem with what was tried. A real start shows each warning on
// standard error as it comes and goes on; a dry run (`quortela check`) reads
// everything the same way, opens nothing, and prints it all at the end.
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
    std::string line_text, console_text, speaker_text;   // a dry run's choices, in words
    bool local = false;
    int weekday = -1;                       // the configuration reader's today (0 Sunday)                     // a dry run's choice is local mode
    std::string fatal;                      // the fatal error's text ("" none)
    std::string fatal_detail;               // what was tried and how to fix it
};
extern StartupReport &startup_report;  // kept with the rest of the kit's state

// A warning about the set-up: kept for the report and, on a real start,
// written to standard error at once ("quortela: " before it). A file of
// random bytes must not flood the BBS's log: beyond the first 20 only the
// number is kept.
void startup_warning(const std::string &text);
