// Key input over the kernel's input buffer: single keys, a choice among
// answers, and an echoed input line.
#include <cctype>

#include "kit/kit.h"
#include "kit/kit_internal.h"

// Reads keys by running a kernel pass before each take, so the timers and carrier are checked even
// while keys are queued. With the buffer empty, a blocking read sleeps in kernel_wait and tries
// again. An extended key arrives as a zero and then its scan code; the answer and line readers
// discard both.
bool kit_take_key(QueuedKey &key) {
    kernel_pass(false);
    if (!kit.keys.take(key)) return false;
    // kit_flush_output reads this to show the typing side its echo first.
    od_control.od_last_input = key.local ? 1 : 0;
    return true;
}

bool kit_drop_scan_code() {
    QueuedKey k;
    if (!kit.keys.peek(k) || !k.scan) return false;
    kit.keys.take(k);
    return true;
}

int od_get_key(int wait) {
    for (;;) {
        QueuedKey key;
        if (kit_take_key(key)) return key.ch;
        if (!wait) return 0;
        kernel_wait(-1);
    }
}

int od_get_answer(const char *choices) {
    if (!choices || !*choices) return 0;
    for (;;) {
        int key = od_get_key(TRUE);
        if (key == 0) {
            kit_drop_scan_code();
            continue;
        }
        // The match ignores case but returns the spelling in choices: for "Yn", typing y gives
        // 'Y'.
        for (const char *c = choices; *c; ++c)
            if (std::tolower(static_cast<unsigned char>(*c)) == std::tolower(key))
                return static_cast<unsigned char>(*c);
    }
}

void od_input_str(char *buffer, int max_len, unsigned char lowest, unsigned char highest) {
    if (!buffer) return;
    if (max_len < 0) max_len = 0;
    int len = 0;
    for (;;) {
        int key = od_get_key(TRUE);
        if (key == 13) break;
        if (key == 0) {
            kit_drop_scan_code();
            continue;
        }
        if (key == 8) {
            if (len > 0) {
                --len;
                od_disp_str("\b \b");
            }
            continue;
        }
        if (key < lowest || key > highest) continue;
        if (len >= max_len) continue;
        buffer[len++] = static_cast<char>(key);
        od_putch(key);
    }
    // The buffer needs max_len + 1 bytes: with max_len 3 the terminator can land in buffer[3].
    buffer[len] = '\0';
    od_disp_str("\n\r");
}
