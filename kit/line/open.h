// Opens the caller's line from --line / configuration / drop file.
#pragma once
#include <memory>
#include <string>

#include "kit/line/line.h"
#include "kit/options.h"

// Chooses and opens the line. `local` comes back true when the choice is
// local mode (no line). On a fatal error (a named device that cannot be
// opened) returns null with `error` set.
std::unique_ptr<Line> line_open(const KitOptions &options, const DropInfo &drop, bool &local,
                                std::string &error);
// Text for --help: the line choices and how the default is picked.
const char *line_usage();

// Puts a terminal the line put into raw mode back as it was, from a signal
// handler (async-signal-safe).
void line_emergency_restore();
