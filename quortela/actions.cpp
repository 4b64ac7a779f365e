// The action prompt: a '/' in column 1 shows the side that typed it a prompt
// that only that side sees; that side's next key picks an action line
// (laughs, sighs, winks, cries) for both screens, or just goes on.
#include <cstdint>
#include <cstdio>

#include "pc/pc.h"
#include "quortela/door.h"

static const char prompt_text[] = "Do what: (L=Laugh, S=Sigh, W=Wink, C=Cry, Other=Continue) >";
static const int prompt_length = sizeof prompt_text - 1;  // 59

// RIPscrip pop-up pick list titled "Command"; each entry sends what stands
// before its '@' (^M is a carriage return).
static const char rip_prompt_text[] =
    "\r!|1\x1b"
    "0000((*Command::L@Laugh,S@Sigh,W@Wink,C@Cry,^M@Continue))|#|#|#\n";
static const int rip_prompt_length = sizeof rip_prompt_text - 1;  // 69

// A carriage return, the prompt's width in blanks, a carriage return.
static const char erase_text[] =
    "\r                                                           \r";

static const char laugh_text[] = "`bright green`%s `dark green`laughs...";
static const char sigh_text[] = "`bright green`%s `dark green`sighs...";
static const char wink_text[] = "`bright green`%s `dark green`winks at `bright green`%s`dark green`...";
static const char cry_text[] = "`bright green`%s `dark green`is crying...";

static_assert(sizeof erase_text - 1 == 61, "erase is CR, 59 blanks, CR");

static const char *side_name(int side)
{
    return side == 1 ? od_control.sysop_name : od_control.user_name;
}

// The action line for the chat log: the same text without its colour codes,
// the names filled in.
static void log_action(const char *line, const char *first, const char *second)
{
    char plain[sizeof wink_text];
    char text[sizeof wink_text + 2 * 40];
    int n = 0;
    int in_code = 0;
    const char *p;

    for (p = line; *p; p++) {
        if (*p == '`')
            in_code = !in_code;
        else if (!in_code)
            plain[n++] = *p;
    }
    plain[n] = '\0';
    std::snprintf(text, sizeof text, plain, first, second);
    kit_chat_log_action(text);
}

void action_prompt_show()
{
    int w = cursor_window;

    if (od_control.od_last_input == 1) {
        pc_cprintf("%s", prompt_text);
        pc_refresh();
    } else if (!od_control.user_rip) {
        od_disp(prompt_text, prompt_length, FALSE);
    } else {
        od_disp(rip_prompt_text, rip_prompt_length, FALSE);
    }
    command[w] = 1;
}

void action_prompt_answer(uint8_t answer)
{
    int w = cursor_window;
    const char *line = nullptr;

    switch (answer) {
    case 'L': case 'l': line = laugh_text; break;
    case 'S': case 's': line = sigh_text; break;
    case 'W': case 'w': line = wink_text; break;
    case 'C': case 'c': line = cry_text; break;
    default: break;
    }

    // The prompt goes from the asking side's screen alone.
    if (od_control.od_last_input == 1) {
        if (line)
            pc_stdout_printf("%s", erase_text);
        else
            pc_cprintf("%s", erase_text);
        pc_refresh();
    } else {
        od_disp(erase_text, 1, FALSE);
        od_disp(erase_text + 1, 60, FALSE);
    }

    if (line) {
        od_printf(line, side_name(w), side_name(1 - w));
        log_action(line, side_name(w), side_name(1 - w));
        chat_new_line();
    }
    command[w] = 0;
}
