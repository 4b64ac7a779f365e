// State shared by the colour-description reader and od_printf's scanner.
#pragma once

// Where a description ends besides the end of the string (0: only there).
// od_printf sets it to the delimiter while it scans.
extern char colour_check_char;
// Where od_colour_config stopped: the stop character or the string's end.
extern char *colour_end_pos;
