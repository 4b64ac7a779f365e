// The standard drop files: search, read, and write-back at exit.
#pragma once
#include <string>

// What the drop file said about the caller's connection, for choosing the line.
struct DropInfo {
    std::string path;           // the file read ("" none)
    int door32_comm_type = -1;  // DOOR32.SYS line 1, -1 not read
    int door32_handle = -1;     // DOOR32.SYS line 2
    bool says_local = false;    // a DOS-era file says COM0 / local
    int com_port = -1;          // COM number as written (1 = COM1), -1 unknown
    int node = -1;              // node number the file names, -1 none (od_node is left alone)
};
extern DropInfo drop_info;

// Looks in od_control.info_path (a directory or the file itself), then the
// current directory; fills od_control and drop_info. False when no drop file
// could be read.
bool dropfile_read();
// Writes the caller's remaining time (od_control.user_timelimit, and the
// security level after a lock-out) back into the file that was read, in its
// own layout and units; atomic. Does nothing for DOOR32.SYS, a custom drop
// file, or when nothing was read.
void dropfile_write_back();

// drop_info and the remembered file back to nothing (tests).
void dropfile_reset();
