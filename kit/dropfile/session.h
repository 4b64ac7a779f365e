// What was read at start-up, kept for the write-back at exit.
#pragma once
#include <optional>
#include <string>

#include "kit/dropfile/file_identity.h"
#include "kit/dropfile/formats.h"

namespace dropfile {

struct DropSource {
    std::string path;       // the name as found on disk
    DropFormat format = DropFormat::DoorSys;
    std::string bytes;      // the file as read
    FileIdentity identity;  // the file as read, for the write-back
};

struct DropSession {
    bool active = false;                 // a file was parsed and accepted
    DropSource primary;
    std::optional<DropSource> exitinfo;  // EXITINFO.BBS read beside a DORINFOx.DEF
    int minutes_read = 0;                // user_timelimit as the file gave it
    int security_read = 0;               // user_security as the file gave it
};
// What start-up read, and how the last search went (dropfile.h): kept with
// the rest of the kit's state, so that the kit's one reset clears them too.
extern DropSession &drop_session;

// Reads a regular file of drop-file size; false for anything else (a FIFO,
// a device, a directory, an oversized file), so nothing can block or flood.
// `identity`, when given, gets the file that was read.
bool read_drop_bytes(const std::string &path, std::string &out, FileIdentity *identity = nullptr);

}  // namespace dropfile
