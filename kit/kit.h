// The door kit's interface: what a door calls.
#pragma once
#include <cstdint>
#include <string>
#include "kit/control.h"
#include "pc/console_wire.h"

struct OdWindow;  // a framed window with the screen area it covers

void od_init();
[[noreturn]] void od_exit(int errorlevel, int hangup);

// Output to both screens (od_disp with local_echo false: caller only).
void od_disp(const char *buffer, int size, int local_echo);
void od_disp_str(const char *text);
void od_putch(int ch);
void od_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void od_set_attrib(int attrib);                 // -1: no change
void od_set_cursor(int row, int col);
void od_clr_line();
void od_clr_scr();
void od_scroll(int left, int top, int right, int bottom, int distance, int flags);
OdWindow *od_window_create(int left, int top, int right, int bottom, const char *title,
                           int frame_attr, int title_attr, int inside_attr, int reserved);
void od_window_remove(OdWindow *window);

// Input.
// 0 when none and not waiting. An extended key (cursor, function and editing
// keys) of either side comes as 0 and then its scan code.
int od_get_key(int wait);
int od_get_answer(const char *choices);
void od_input_str(char *buffer, int max_len, unsigned char lowest, unsigned char highest);

// Colour descriptions.
uint8_t od_colour_config(char *description);

// Kernel: one pass (carrier, time, sysop keys, status line, input).
void od_kernel();
// Line-mode chat.
void od_chat();

// Linux options of the kit given on the command line (--line=, --console=,
// --charset=), matched exactly. Taken: the value is stored. BadValue: one of
// them with a value of the wrong form, `why` says what (nothing stored).
// Unknown: none of them.
enum class KitOption { Unknown, Taken, BadValue };
KitOption kit_command_option(const char *arg, std::string *why = nullptr);
// For the program's configuration callback: the line being read holds
// something it does not understand (an unknown keyword, a bad value). The
// sysop is told with the file's name and the line number; start-up goes on.
void kit_config_warning(const char *why);
// The configuration file was named by the sysop (-C): that it cannot be
// found is worth a warning. (The default name may well be missing.)
void kit_config_required();

// quortela check: kit_dry_run() before od_init makes start-up read the
// configuration and the drop file exactly as always but open nothing (no
// line, console or speaker) and end nothing; kit_check_print() then prints
// what it found and would do (`page_first`: -PAGE was given), and gives 0
// when the door would start, 1 when not.
void kit_dry_run();
int kit_check_print(bool page_first);

// Usage text of those options, for --help.
const char *kit_usage();

// The chat log, when "ChatLog" names a file: a chat begins (the header
// line), a side (0 the caller, 1 the sysop) finished a line of `length`
// characters, an action line appeared, the sysop ended the chat. The kit
// writes the end of a chat that od_exit cuts short itself, naming the way
// out. Nothing of this ever fails in a way the door sees.
void kit_chat_log_begin();
void kit_chat_log_line(int side, const char *text, int length);
void kit_chat_log_action(const char *text);
void kit_chat_log_end();

// Tells the sysop who is not at the console that the caller pages (runs the
// configured notification command, if any; never waits for it).
void kit_page_notify(const char *reason);

// What the door is doing, for a sysop's tool that asks (quortela nodes):
// Chat, PageRinging, PagePrompt or Other. The kit itself knows the shell
// and the line-mode chat.
void kit_set_state(DoorState state);
