// The kit's hooks around the sysop's DOS shell during the split-screen chat
// (a framed notice for the caller, taken away afterwards with the cursor put
// back into the chat), and the hook run on every pass of the kit's kernel.
#include <cstdint>

#include "pc/pc.h"
#include "quortela/door.h"

OdWindow *shell_window = nullptr;
int8_t shell_window_boarder = 0x1F;
int8_t shell_window_title = 0x1A;
int8_t shell_window_text = 0x1B;

// The shell notice's globals as the door starts with them.
void shell_window_reset()
{
    shell_window = nullptr;
    shell_window_boarder = 0x1F;
    shell_window_title = 0x1A;
    shell_window_text = 0x1B;
}

void display_shell_window()
{
    shell_window = od_window_create(17, 9, 63, 15, "DOS Shell", (uint8_t)shell_window_boarder,
                                    (uint8_t)shell_window_title, (uint8_t)shell_window_text, 0);
    if (shell_window == nullptr)
        return;
    od_set_attrib((uint8_t)shell_window_text);
    od_set_cursor(11, 26);
    od_printf("The Sysop has shelled to DOS");
    od_set_cursor(13, 21);
    od_printf("He/She will return in a few moments...");
}

void remove_shell_window()
{
    od_window_remove(shell_window);
    // The kit has released the window: no handle may outlive it.
    shell_window = nullptr;
    od_set_cursor(cursor_line[cursor_window], cursor_col[cursor_window]);
    od_set_attrib((uint8_t)window_colour[cursor_window]);
}

void time_slice()
{
    // The kit waits for keys in its own idle routine; on each pass the door
    // only lets other runnable work go first.
    pc_giveup_slice();
}
