// The sysop page: inside today's paging hours the caller gives a reason, the
// PC speaker rings cycle by cycle, and the sysop takes the call with C or
// turns it down with A on the local keyboard. Every path ends the door.
#include <cstdint>

#include "pc/pc.h"
#include "quortela/door.h"

static const char not_allowed_text[] =
    "\n\n\r`bright`QuOrTeLa 1.2\n\n\r`bright red`Paging NOT allowed at this time!";
static const char reason_prompt_text[] =
    "\n\n\r`bright`QuOrTeLa 1.2\n\n\r`bright red`Why ya wanna chat? (Enter alone to cancel!)\n\r`bright green`";
static const char notice_text[] =
    "\nUser is paging with the reason above, press [C] to chat, [A] to abort!\n\r\n";
static const char ring_marker_text[] = "`red`<`bright red`*`red`> ";
static const char abort_text[] = "\n\n\r`bright green`Sysop aborted page ...";
static const char no_answer_text[] =
    "\n\n\r`bright green`Sysop ain't picking up! Try again later maybe ...";
static const char continue_text[] = "\n\n\r`bright`Smack [Enter] to Continue";

// The four tones of one ring cycle, 500 ms each.
static const int ring_tones[4] = {300, 200, 100, 200};
static const int ring_tone_ms = 500;

// Keys of the ring loop, as BIOS key codes.
static const uint16_t key_take_upper = 0x2E43;  // C
static const uint16_t key_take_lower = 0x2E63;  // c
static const uint16_t key_abort_upper = 0x1E41; // A
static const uint16_t key_abort_lower = 0x1E61; // a

// Ends every path that shows the continue prompt: only a C from the local
// keyboard opens the chat, then the door ends.
[[noreturn]] static void page_continue()
{
    char key;

    kit_set_state(DoorState::PagePrompt);
    od_printf(continue_text);
    key = (char)od_get_answer("\n\rC");
    if (key == 'C' && od_control.od_last_input == 1)
        fullscreen_chat();
    od_exit(10, FALSE);
}

// Reads one waiting local key, if any, and acts on it; other keys are
// thrown away and the ringing goes on.
static void page_check_key()
{
    uint16_t code;

    if (!pc_kbhit())
        return;
    code = pc_bioskey();
    if (code == key_take_upper || code == key_take_lower) {
        pc_nosound();
        fullscreen_chat();
        od_exit(10, FALSE);
    }
    if (code == key_abort_upper || code == key_abort_lower) {
        pc_nosound();
        od_printf(abort_text);
        page_continue();
    }
}

[[noreturn]] void page_sysop(char *numstr)
{
    TimeOfDay tt;
    int now;
    int16_t cycle;
    int tone;

    tt = pc_time_of_day();
    now = tt.hour * 60 + tt.minute;
    if (now < od_control.od_pagestartmin || now >= od_control.od_pageendmin) {
        od_printf(not_allowed_text);
        page_continue();
    }

    kit_set_state(DoorState::PagePrompt);
    od_printf(reason_prompt_text);
    od_input_str(numstr, 75, 32, 255);
    if (numstr[0] == '\0')
        od_exit(10, FALSE);

    pc_cprintf("%s", notice_text);
    pc_refresh();

    // A sysop away from the console hears of the page as it starts to ring.
    if (od_control.od_page_len > 0)
        kit_page_notify(numstr);

    kit_set_state(DoorState::PageRinging);
    for (cycle = 0; cycle < od_control.od_page_len; cycle++) {
        od_printf(ring_marker_text);
        for (tone = 0; tone < 4; tone++) {
            pc_sound(ring_tones[tone]);
            pc_delay(ring_tone_ms);
            if (tone == 3)
                pc_nosound();
            page_check_key();
        }
    }

    od_printf(no_answer_text);
    page_continue();
}
