// The split-screen chat: the caller types into the upper window (rows 1 to
// 11), the sysop into the lower one (rows 13 to 23), the bar on row 12 names
// both. Each window keeps its own cursor and word in progress, wraps words
// at column 79 and scrolls by scroll_distance rows when full. The sysop's
// Escape ends it.
#include <cstdint>
#include <cstring>

#include "pc/pc.h"
#include "quortela/door.h"

int8_t top_line[2] = {1, 13};
int8_t bottom_line[2] = {11, 23};
int8_t bar_line = 12;
int8_t bar_colour = 0x70;
int8_t window_colour[2] = {0, 0};
int8_t cursor_window = 0;
int16_t cursor_line[2] = {0, 0};
int16_t cursor_col[2] = {0, 0};
char current_word[2][81];
char line_text[2][81];
int16_t word_length[2] = {0, 0};
int16_t command[2] = {0, 0};
uint8_t key = 0;
int16_t scroll_distance = 9;
int16_t old_chat_key = 0;
const char *before_shell_text = nullptr;
const char *after_shell_text = nullptr;

// The chat's globals as the door starts with them (for the tests' runs).
void chat_reset()
{
    int i;

    top_line[0] = 1;
    top_line[1] = 13;
    bottom_line[0] = 11;
    bottom_line[1] = 23;
    bar_line = 12;
    bar_colour = 0x70;
    cursor_window = 0;
    for (i = 0; i < 2; i++) {
        window_colour[i] = 0;
        cursor_line[i] = 0;
        cursor_col[i] = 0;
        word_length[i] = 0;
        command[i] = 0;
        std::memset(current_word[i], 0, sizeof current_word[i]);
        std::memset(line_text[i], 0, sizeof line_text[i]);
    }
    key = 0;
    scroll_distance = 9;
    old_chat_key = 0;
    before_shell_text = nullptr;
    after_shell_text = nullptr;
}

// Column where typing wraps; typed text fills columns 1 to 78.
static const int16_t wrap_col = 79;

// Attributes are kept as signed bytes; the kit takes 0..255 (and -1 as "no
// change"), so they go out unsigned.
static void set_attrib(int8_t attrib)
{
    od_set_attrib((uint8_t)attrib);
}

void my_clr_scr()
{
    char rip = od_control.user_rip;

    if (rip) {
        od_clr_scr();
        od_disp_str("\n\r!|#|#|#\n\r");
        // This clear must send no RIPscrip reset of its own.
        od_control.user_rip = 0;
        od_clr_scr();
        od_control.user_rip = rip;
    } else {
        od_printf("\n\n\r");
        od_clr_scr();
    }
}

static void draw_text_bar()
{
    od_set_cursor(bar_line, 1);
    set_attrib(bar_colour);
    od_clr_line();
    od_printf("  `black white`Top : `blue white`%s  `black white`Bottom : `blue white`%s  "
              "`red white`'/' = Command",
              od_control.user_name, od_control.sysop_name);
}

static void draw_rip_bar()
{
    od_printf("`black black`");
    od_disp_str("\n\r!|*|1K|w0000270N12|Y00000100|1B00000202ZM02080F0F080700000807000000\n\r");
    od_disp_str("!|1UDK4CHK4M0000<>Command<>^M/|1B000002027402080F0F080700000807000000\n\r");
    od_disp_str("!|1U044CD44M0000|W0|c09|Y00000100|@0D4E");
    od_printf("Top : %s  Bottom : %s|#|#|#\n\r  \b\b", od_control.user_name,
              od_control.sysop_name);

    // The sysop sees the text bar, drawn on the local screen alone.
    pc_gotoxy(1, bar_line);
    pc_textbackground(15);
    pc_clreol();
    pc_textcolor(0);
    pc_cprintf("  Top : ");
    pc_textcolor(1);
    pc_cprintf("%s  ", od_control.user_name);
    pc_textcolor(0);
    pc_cprintf("Bottom : ");
    pc_textcolor(1);
    pc_cprintf("%s  ", od_control.sysop_name);
    pc_textcolor(4);
    pc_cprintf("'/' = Command");
    pc_refresh();
}

// The scroll distance as used: a window is 11 rows high, and the cursor
// arithmetic below keeps the cursor inside the window only for 1 to 11.
static int16_t used_scroll_distance(int w)
{
    int16_t height = (int16_t)(bottom_line[w] - top_line[w] + 1);

    if (scroll_distance < 1)
        return 1;
    if (scroll_distance > height)
        return height;
    return scroll_distance;
}

void chat_new_line()
{
    int w = cursor_window;
    int16_t distance;

    // The row this side typed is finished: columns 1 to cursor_col - 1.
    kit_chat_log_line(w, line_text[w], cursor_col[w] - 1);

    if (cursor_line[w] == bottom_line[w]) {
        distance = used_scroll_distance(w);
        od_scroll(1, top_line[w], 79, bottom_line[w], distance, 0);
        cursor_line[w] -= (int16_t)(distance - 1);
    } else {
        cursor_line[w]++;
    }
    cursor_col[w] = 1;
    od_set_cursor(cursor_line[w], 1);
    set_attrib(window_colour[w]);
}

// A printable character in window w, with the word wrap at column 79.
static void type_char(int w, uint8_t c)
{
    if (cursor_col[w] == wrap_col) {
        if (word_length[w] >= 1 && word_length[w] <= 77) {
            // The word in progress moves whole to the next row.
            // The finished row ends before it.
            cursor_col[w] -= word_length[w];
            od_set_cursor(cursor_line[w], cursor_col[w]);
            od_clr_line();
            chat_new_line();
            od_disp(current_word[w], word_length[w], TRUE);
            std::memcpy(line_text[w], current_word[w], (size_t)word_length[w]);
            cursor_col[w] += word_length[w];
        } else {
            chat_new_line();
            word_length[w] = 0;
        }
    }
    current_word[w][word_length[w]] = (char)c;
    word_length[w]++;
    line_text[w][cursor_col[w] - 1] = (char)c;
    cursor_col[w]++;
    od_putch(c);
}

static void close_chat()
{
    kit_chat_log_end();
    od_set_attrib(0x07);
    my_clr_scr();
    od_control.key_chat = (uint16_t)old_chat_key;
    od_control.od_cbefore_shell = nullptr;
    od_control.od_cafter_shell = nullptr;
    od_control.od_before_shell = before_shell_text;
    od_control.od_after_shell = after_shell_text;
}

void fullscreen_chat()
{
    int w;

    window_colour[0] = (int8_t)od_control.od_chat_colour2;
    window_colour[1] = (int8_t)od_control.od_chat_colour1;
    cursor_window = 0;
    word_length[0] = word_length[1] = 0;
    command[0] = command[1] = 0;
    cursor_col[0] = cursor_col[1] = 1;
    cursor_line[0] = top_line[0];
    cursor_line[1] = top_line[1];

    if (!od_control.user_ansi && !od_control.user_avatar) {
        od_chat();
        return;
    }

    kit_set_state(DoorState::Chat);
    od_control.od_cbefore_shell = display_shell_window;
    od_control.od_cafter_shell = remove_shell_window;
    before_shell_text = od_control.od_before_shell;
    after_shell_text = od_control.od_after_shell;
    od_control.od_before_shell = nullptr;
    od_control.od_after_shell = nullptr;
    old_chat_key = (int16_t)od_control.key_chat;
    od_control.key_chat = 0;

    set_attrib(window_colour[0]);
    my_clr_scr();
    if (!od_control.user_rip)
        draw_text_bar();
    else
        draw_rip_bar();
    od_set_cursor(top_line[0], 1);
    set_attrib(window_colour[0]);
    kit_chat_log_begin();

    for (;;) {
        key = (uint8_t)od_get_key(TRUE);
        if (key == 27 && od_control.od_last_input == 1) {
            close_chat();
            kit_set_state(DoorState::Other);
            return;
        }

        // The caller's cursor, function and editing keys come as 0 and
        // then their scan code: no text, so both are passed over and the
        // cursor stays where it is.
        if (key == 0 && od_control.od_last_input == 0) {
            od_get_key(TRUE);
            continue;
        }

        if (od_control.od_last_input != cursor_window) {
            cursor_window = od_control.od_last_input ? 1 : 0;
            od_set_cursor(cursor_line[cursor_window], cursor_col[cursor_window]);
            set_attrib(window_colour[cursor_window]);
        }
        w = cursor_window;

        if (command[w] == 1) {
            action_prompt_answer(key);
            key = 0;
            set_attrib(window_colour[w]);
        } else if (key == '/' && cursor_col[w] == 1) {
            action_prompt_show();
            key = 0;
        }

        if (key == 13 || key == 10) {
            word_length[w] = 0;
            chat_new_line();
        } else if (key == 8) {
            if (cursor_col[w] > 1) {
                cursor_col[w]--;
                if (word_length[w] > 0)
                    word_length[w]--;
                od_printf("\b \b");
            }
        } else if (key == 32) {
            word_length[w] = 0;
            if (cursor_col[w] == wrap_col) {
                chat_new_line();
            } else {
                line_text[w][cursor_col[w] - 1] = ' ';
                cursor_col[w]++;
                od_putch(' ');
            }
        } else if (key >= 33) {
            type_char(w, key);
        }
    }
}
