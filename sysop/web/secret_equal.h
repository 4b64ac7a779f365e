// Compares a secret with what a client sent in time that depends only on
// the secret's length, never on where the two first differ.
#pragma once
#include <string_view>

bool secret_equal(std::string_view secret, std::string_view given);
