// The local PC's services as the door and the kit use them directly: console
// output, direct screen output with its own colours, the BIOS keyboard, the
// speaker, a millisecond wait, the time of day and the time-slice yield.
// Everything here reaches the sysop alone. The kit wires the backends in at
// start-up.
#pragma once
#include <climits>
#include <cstdint>
#include "pc/clock.h"
#include "pc/waiter.h"

class Screen;
class Console;
class Speaker;

struct PcServices {
    Screen *screen = nullptr;    // the one local text screen (shared with the kit)
    Console *console = nullptr;
    Clock *clock = nullptr;
    Waiter *waiter = nullptr;
    Speaker *speaker = nullptr;
    uint8_t attr = 0x07;         // direct-output colours (foreground | background << 4)
    // Set by the kit: sends what it holds for both screens (the sysop's
    // console and the caller), before the PC blocks.
    void (*refresh)() = nullptr;
    // Set by the kit: the wait of pc_delay, which still watches the caller's
    // line for a hang-up. Null: the waiter's plain sleep.
    void (*delay)(int ms) = nullptr;

    // The PC layer's own bookkeeping.
    int console_in = 0, console_out = 1;  // the name prompt's standard input and output
    bool sounding = false;                // a tone is on (for the attached sysop's bell)
    int64_t last_yield = INT64_MIN / 2;   // when the time slice was last given up
};
// The PC layer's own services (pc/pc.cpp). The kit wires its backends in at
// start-up and puts them back with its own state on reset.
extern PcServices pc;

// Console standard output at the local cursor: CR to column 1, LF to column 1
// of the next row (text-mode output), other bytes as on the teletype.
void pc_stdout_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Direct screen output in pc.attr: CR to column 1, LF one row down in the same column.
void pc_cprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void pc_gotoxy(int col, int row);
void pc_textcolor(int colour);        // 0..15
void pc_textbackground(int colour);   // low three bits count
void pc_clreol();
bool pc_kbhit();                      // a key waits in the BIOS buffer
uint16_t pc_bioskey();                // next key; waits when none is there
void pc_sound(int hz);
void pc_nosound();
void pc_delay(int ms);                // blocks; nothing else runs
TimeOfDay pc_time_of_day();
bool pc_giveup_slice();            // true when it yielded
// Bring the sysop's display up to date after direct output.
void pc_refresh();

// Console standard input and output before the kit has started (the
// local-mode name prompt): one byte at a time from standard input (-1 at its
// end), and text straight to standard output. Tests point them elsewhere.
int pc_console_getchar();
void pc_console_write(const char *text);
void pc_set_console_stdio(int in_fd, int out_fd);
