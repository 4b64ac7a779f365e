/*
 * Holds spare descriptors in a process-wide table, where -1 marks an empty slot. A
 * DescriptorsInUse closes them when constructed and reopens them when destroyed.
 */
#include "pc/descriptor_reserve.h"

#include <fcntl.h>
#include <unistd.h>

namespace {
int held[kReservedDescriptors] = {-1, -1, -1, -1};
bool wanted = false;  // filled once: only then is it given back and taken again

void release() {
    for (int &fd : held) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}
}  // namespace

void descriptor_reserve_fill() {
    wanted = true;
    // Only empty slots are opened, so repeated calls leak nothing and retry earlier failures.
    for (int &fd : held)
        if (fd < 0) fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

int descriptor_reserve_held() {
    int n = 0;
    for (int fd : held) n += fd >= 0;
    return n;
}

DescriptorsInUse::DescriptorsInUse() : refill_(wanted) { release(); }

DescriptorsInUse::~DescriptorsInUse() {
    if (refill_) descriptor_reserve_fill();
}
