/*
 * Draws bytes from the kernel and spells them in URL-safe characters; random_secret joins the two
 * steps.
 */
#include "sysop/web/web_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

std::string random_bytes(size_t n)
{
    std::string out(n, '\0');
    size_t got = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from got until all n are filled.
    while (got < n) {
        ssize_t r = getrandom(out.data() + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("getrandom: ") + std::strerror(errno));
        }
        got += (size_t)r;
    }
    return out;
}

std::string base64url(std::string_view bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve((bytes.size() * 4 + 2) / 3);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts matter: a negative char would set bits above the 24 in use and index past
        // digits. "Man" gives 0x4D616E, cut into 19, 22, 5, 46: "TWFu".
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += digits[v & 63];
    }
    size_t left = bytes.size() - i;
    // One byte left makes two digits, two make three. 32 bytes are ten full groups and two bytes
    // over: 40 + 3 = 43 digits.
    if (left) {
        unsigned v = (unsigned char)bytes[i] << 16 | (left == 2 ? (unsigned char)bytes[i + 1] << 8 : 0);
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        if (left == 2) out += digits[(v >> 6) & 63];
    }
    return out;
}

std::string random_secret() { return base64url(random_bytes(32)); }
