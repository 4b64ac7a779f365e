/*
 * Drains a byte buffer into a descriptor, keeping the unsent tail in order for the next call.
 */
#include "pc/pending_output.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

bool write_pending(int fd, bool socket, std::string &out) {
    while (!out.empty()) {
        ssize_t n = socket ? send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                           : write(fd, out.data(), out.size());
        if (n > 0) {
            out.erase(0, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Full for now, not failed: `out` still holds the rest.
            return true;
        } else {
            // A return of 0 ends here too, so the loop cannot spin.
            return false;
        }
    }
    return true;
}
