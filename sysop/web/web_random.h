// Random bytes from the kernel and their base64url form: the login token and
// the session ids.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// n bytes from getrandom(); throws std::runtime_error when the kernel has
// none to give (a system call that cannot fail on a booted Linux).
std::string random_bytes(size_t n);

// RFC 4648's URL- and filename-safe alphabet, without padding.
std::string base64url(std::string_view bytes);

// 32 random bytes, base64url: 43 characters.
std::string random_secret();
