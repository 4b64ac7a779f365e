// Replacing a drop file's contents so that no moment leaves it torn and no
// kill leaves the caller's data lying around for good.
//
// The new contents are written into an unnamed file in the drop file's
// directory (O_TMPFILE), synced, then given a temporary name and renamed
// over the original. A kill while writing or syncing leaves nothing behind;
// only the instant between naming and renaming can leave the temporary
// file, and its name says whose it is: "." + the drop file's name +
// ".quortela-" + six letters or digits (".DOOR.SYS.quortela-a8Zq3x"). Where
// the file system has no unnamed files, the file carries that name from the
// start. The next start in the directory removes every such file older than
// itself, so a write-back of another door running right now is left alone.
#pragma once
#include <ctime>
#include <string>
#include <string_view>

#include "kit/dropfile/file_identity.h"

namespace dropfile {

// replace_file's answer when the name no longer leads to the file expected.
constexpr int kNotTheFileRead = -1;

// Replaces the regular file `path` (through a symbolic link, the file it
// points to) with `bytes`, keeping its permissions and, where allowed, its
// owner. 0 when done; otherwise the errno of the step that failed, the
// original untouched and no temporary file left. With `expected` known, only
// that file is replaced (kNotTheFileRead when the name now is a link where it
// was none, or leads to another file, up to the rename itself); once done,
// `expected` names the new file.
int replace_file(const std::string &path, const std::string &bytes,
                 FileIdentity *expected = nullptr);

// True for a name that replace_file gives its temporary files.
bool is_replacement_name(std::string_view name);

// Removes the temporary files of earlier write-backs in `dir` last changed
// before `started` (CLOCK_REALTIME_COARSE, the clock of file times).
void remove_stale_replacements(const std::string &dir, const struct timespec &started);

}  // namespace dropfile
