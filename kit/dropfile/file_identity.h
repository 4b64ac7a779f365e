// Which file a name led to when the door read it, so that the write-back at
// exit goes only into that same file.
#pragma once
#include <sys/types.h>

namespace dropfile {

struct FileIdentity {
    bool known = false;
    bool link = false;      // the name itself was a symbolic link
    dev_t dev = 0;          // the file read (through the link, if any)
    ino_t ino = 0;
};

}  // namespace dropfile
