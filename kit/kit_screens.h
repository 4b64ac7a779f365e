// The kit's screen models and the kernel's notice over them: what the modules
// that draw share. KitState names each of them (kit.screen, kit.caller, ...).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "term/layered_screen.h"
#include "term/screen.h"

// The kernel's one-row notice (kernel_notice.cpp).
struct KernelNotice {
    bool up = false;
    std::string text;
    int64_t until = 0;              // when it comes down on its own
    std::vector<Cell> caller_under; // the caller's row beneath it
    std::vector<Cell> caller_cells; // what it put there
};

// Two audiences, two models. The local screen is what the sysop sees:
// output to both screens and to the sysop alone; its teletype output
// scrolls rows 1 to 23, and the status line lies over rows 24 and 25 as
// a layer of its own. The caller's screen is what the caller's terminal
// shows: changed only by what is sent to the caller, 25 rows that all
// scroll. Every repaint for the caller comes from the caller's model.
struct KitScreens {
    Screen screen{1, 23};                // the local screen
    Screen status{1, Screen::kRows};     // the status rows (24 and 25 used)
    Screen status_row{1, Screen::kRows}; // the same in one row (24), for a console of 24 rows
    LayeredScreen shown{24};             // the local screen under the status rows
    Screen caller{1, Screen::kRows};     // the caller's screen
    KernelNotice notice;                 // the kernel's warning on show
};
