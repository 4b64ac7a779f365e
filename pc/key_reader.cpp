/*
 * Moves waiting bytes from a descriptor into the key decoder, up to 512 per read and 16 reads per
 * call.
 */
#include "pc/key_reader.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

bool read_keys(int fd, bool socket, KeyDecoder &keys, int64_t now_ms) {
    char buf[512];
    for (int rounds = 0; rounds < 16; ++rounds) {
        // Stops above 512 queued keys: a full buffer could bring 512 more, and the decoder drops
        // keys beyond 1024.
        if (keys.queued() + sizeof buf > KeyDecoder::kMaxQueued) return true;
        ssize_t n = socket ? recv(fd, buf, sizeof buf, MSG_DONTWAIT) : read(fd, buf, sizeof buf);
        if (n > 0) {
            keys.feed(std::string_view(buf, static_cast<size_t>(n)), now_ms);
            if (static_cast<size_t>(n) < sizeof buf) return true;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        } else {
            return false;
        }
    }
    return true;
}
