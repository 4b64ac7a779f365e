// The standard drop files: search, read, and write-back at exit. The search
// hands back what the file said; the kit's start-up puts it where the door
// sees it.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/dropfile/drop_record.h"
#include "kit/dropfile/formats.h"

namespace dropfile {

struct DropFound {
    DropRecord record;
    DropFormat format = DropFormat::DoorSys;
    std::string path;             // absolute, for the write-back
    bool with_exitinfo = false;   // EXITINFO.BBS beside a DORINFOx.DEF was merged in
};

// Looks in `info_path` (a directory or the file itself) first, then in the
// current directory, for a drop file naming the caller; `node` picks among
// DORINFOx.DEF files. The file is remembered for the write-back. Nothing
// when no drop file could be read.
std::optional<DropFound> find(std::string_view info_path, int node);

// What the last find() looked at, in words for the sysop: the places
// searched, the file taken and why, and each file passed over with the
// reason (unreadable, no caller's name, stale, or simply after the one
// taken). Paths are absolute.
struct SearchTrace {
    std::string named;                    // the file the info path names ("" none)
    std::string named_problem;            // why it gave nothing ("" it did, or was not read)
    std::vector<std::string> dirs;        // the directories searched, in order
    std::string taken, why;               // the file taken ("" none) and why that one
    std::vector<std::string> passed_over; // "PATH: reason"
    // The path given when the file taken came from elsewhere (the current
    // directory): "PATH: why nothing was taken from it"; "" otherwise.
    std::string fallback;
};
const SearchTrace &last_search();
extern SearchTrace &search_trace;

// The caller's time and security level as start-up took them from the file:
// what the write-back counts the call's minutes and a changed level from.
void remember_start(int minutes, int security);

// A drop file the write-back could not update: the BBS finds it as it was.
struct WriteBackFailure {
    std::string file;     // its name, without the directory
    std::string reason;   // the system's error text, or why it was left alone
};
struct WriteBackResult {
    std::vector<WriteBackFailure> failures;
    // A security level the door changed (Alt-L's lock-out) that did not
    // reach every file meant to carry it.
    std::optional<int> security_not_saved;
};

// Writes the caller's remaining time (and the security level, when it is not
// the one remembered at start) back into the file that was read, in its own
// layout and units; atomic. Does nothing for DOOR32.SYS or when nothing was
// read. Says which files could not be updated.
WriteBackResult write_back(int minutes, int security);

// The remembered file back to nothing.
void reset();

}  // namespace dropfile
