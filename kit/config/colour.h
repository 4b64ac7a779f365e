// The colour-description reader, shared by od_colour_config and od_printf's
// scanner.
#pragma once
#include <cstdint>
#include <string>

// The attribute of the colour description at `description`, read up to the
// string's end or `stop` (0: the end alone; od_printf stops at its
// delimiter). Where it stopped goes to `*end` when `end` is not null.
uint8_t colour_description(const char *description, char stop, const char **end);

// The first word of a colour description (from the configuration file,
// where no stop character is set) that is no colour word, "" when all are.
std::string colour_unknown_word(const char *description);
