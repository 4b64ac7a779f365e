// The standard drop file as the kit takes it: at start-up the record the
// search found goes into od_control and drop_info; at exit the caller's time
// goes back into the file.
#pragma once
#include "kit/dropfile/dropfile.h"
#include "kit/options.h"

// What the drop file said about the caller's connection (start-up hands it
// to the line).
extern DropInfo drop_info;

// Looks in od_control.info_path (a directory or the file itself), then the
// current directory; fills od_control and drop_info. False when no drop file
// could be read.
bool dropfile_read();
// Writes the caller's remaining time (od_control.user_timelimit, and the
// security level after a lock-out) back into the file that was read. Does
// nothing for a custom drop file or when nothing was read. Says which files
// could not be updated.
dropfile::WriteBackResult dropfile_write_back();

// drop_info and the remembered file back to nothing (tests).
void dropfile_reset();
