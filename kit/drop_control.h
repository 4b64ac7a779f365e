// The standard drop file as the kit takes it: at start-up the record the
// search found goes into od_control and drop_info; at exit the caller's time
// goes back into the file.
#pragma once
#include <string>

#include "kit/dropfile/dropfile.h"
#include "kit/options.h"

// What the drop file said about the caller's connection (start-up hands it
// to the line). Kept with the rest of the kit's state.
extern DropInfo &drop_info;

// Looks in od_control.info_path (a directory or the file itself), then the
// current directory; fills od_control and drop_info. False when no drop file
// could be read.
bool dropfile_read();
// The start-up warning when the file read is not where od_control.info_path
// pointed (no such directory or file, nothing usable there): that path, why,
// and the file read instead. "" when there is nothing to say.
std::string dropfile_fallback_warning();
// Writes the caller's remaining time (od_control.user_timelimit, and the
// security level after a lock-out) back into the file that was read. Does
// nothing for a custom drop file or when nothing was read. Says which files
// could not be updated.
dropfile::WriteBackResult dropfile_write_back();

// drop_info, the remembered file and the search's trace back to nothing,
// for the drop-file tests that run without the rest of the kit (kit_reset
// clears them with everything else).
void dropfile_reset();
