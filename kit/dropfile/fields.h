// Defensive readers for drop-file values: BBSes pad numbers, write words
// where digits belong, and put seconds where minutes should be.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "kit/options.h"

namespace dropfile {

std::string_view trim(std::string_view s);
// Leading signed integer after blanks ("38400 BAUD,N,8,1" gives 38400,
// "2700.00" gives 2700); nullopt when no digit starts the value. Saturates
// far beyond any drop-file value instead of overflowing.
std::optional<long long> leading_int(std::string_view s);
// "COM1:", "COM1", "com2" or a bare "1" give the COM number; nullopt otherwise.
std::optional<int> com_number(std::string_view s);
// TRUE/YES/Y/T/1 (any case).
bool yes(std::string_view s);
// A name or place for the control record: control bytes dropped (they would
// reach the caller's terminal as commands), blanks trimmed.
std::string clean_text(std::string_view s);
// Copies into a fixed-size field, cut to size - 1 bytes and terminated.
void copy_cut(char *dst, std::size_t size, std::string_view s);
// A minutes field: negative is no time; beyond a day it was seconds.
int minutes_field(long long v);
// A seconds field as whole minutes, at most a day.
int seconds_field(long long v);
// The line with its leading number replaced by `value`: leading padding
// (right-aligned to the old width where it fits), a decimal part (as zeros
// of the same length) and anything after the number stay as they were. A
// line with no number becomes the number.
std::string with_number(std::string_view line, long long value);

}  // namespace dropfile
