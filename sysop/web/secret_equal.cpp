#include "sysop/web/secret_equal.h"

#include <cstddef>

bool secret_equal(std::string_view secret, std::string_view given)
{
    // Every byte of the secret is looked at whatever was given; a given
    // text of another length differs in `diff` from the start. volatile
    // keeps the compiler from stopping at the first difference.
    volatile unsigned char diff = secret.size() == given.size() ? 0 : 1;
    for (size_t i = 0; i < secret.size(); i++) {
        unsigned char g = i < given.size() ? (unsigned char)given[i] : 0;
        diff = diff | ((unsigned char)secret[i] ^ g);
    }
    return diff == 0;
}
