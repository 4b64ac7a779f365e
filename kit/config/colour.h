// State shared by the colour-description reader and od_printf's scanner.
#pragma once
#include <string>

// Where a description ends besides the end of the string (0: only there).
// od_printf sets it to the delimiter while it scans.
extern char colour_check_char;
// Where od_colour_config stopped: the stop character or the string's end.
extern char *colour_end_pos;

// The first word of a colour description (from the configuration file,
// where no stop character is set) that is no colour word, "" when all are.
std::string colour_unknown_word(const char *description);
