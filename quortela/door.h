// The door's globals and routines.
#pragma once
#include <cstdint>

#include "kit/kit.h"

// Start-up (main.cpp)
extern int16_t page;
extern int16_t time_limit;
extern char config_file_name[60];
void exit_func();
void cap_names(char *name);
void strzcpy(char *dest, const char *src, int16_t beg, int16_t end);
void dump();
int door_main(int argc, char **argv);  // main's body; main() calls it

// The page (page.cpp): runs after start-up with the caller's reason buffer.
[[noreturn]] void page_sysop(char *numstr);

// Chat (chat.cpp)
extern int8_t top_line[2];
extern int8_t bottom_line[2];
extern int8_t bar_line;
extern int8_t bar_colour;
extern int8_t window_colour[2];
extern int8_t cursor_window;
extern int16_t cursor_line[2];
extern int16_t cursor_col[2];
extern char current_word[2][81];
extern char line_text[2][81];       // the row each side is typing, for the chat log
extern int16_t word_length[2];
extern int16_t command[2];
extern uint8_t key;
extern int16_t scroll_distance;
extern int16_t old_chat_key;
extern const char *before_shell_text;
extern const char *after_shell_text;
void fullscreen_chat();
void chat_new_line();
void my_clr_scr();
void chat_reset();

// Action prompt (actions.cpp)
void action_prompt_show();          // for side cursor_window
void action_prompt_answer(uint8_t answer);

// Shell notice and kernel hooks (shell_window.cpp)
extern OdWindow *shell_window;
extern int8_t shell_window_boarder;
extern int8_t shell_window_title;
extern int8_t shell_window_text;
void display_shell_window();
void remove_shell_window();
void time_slice();
void shell_window_reset();

// Configuration (config_hook.cpp)
void CustomConfigFunction(char *pszKeyword, char *pszOptions);

// Every door global back to its initial value (tests): each file's reset,
// written beside its globals.
void door_reset();
