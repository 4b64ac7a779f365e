// The sysop's command keys on the local keyboard. They act at once inside
// the kernel pass and never reach the door as input.
#include "kit/kernel_parts.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"

namespace {
constexpr uint16_t kAltH = 0x2300;  // hang up
constexpr uint16_t kAltL = 0x2600;  // lock out
constexpr uint16_t kAltK = 0x2500;  // caller's keyboard off/on
constexpr uint16_t kAltD = 0x2000;  // drop to BBS
constexpr uint16_t kAltJ = 0x2400;  // shell
constexpr uint16_t kUp = 0x4800;    // one minute more
constexpr uint16_t kDown = 0x5000;  // one minute less
constexpr uint16_t kF1 = 0x3B00, kF10 = 0x4400;

void status_now() { status_draw(); }
}  // namespace

bool sysop_key_handle(uint16_t code) {
    if (code >= kF1 && code <= kF10 && (code & 0xFF) == 0) {
        kit.status_page = (code >> 8) - (kF1 >> 8);
        status_now();
        return true;
    }
    switch (code) {
    case kAltH:
        od_exit(2, TRUE);
    case kAltL:
        od_control.user_security = 0;
        chat_log_locked_out();
        od_exit(2, TRUE);
    case kAltD:
        od_exit(5, FALSE);
    case kAltK:
        kit.keyboard_off = !kit.keyboard_off;
        status_now();
        return true;
    case kAltJ:
        kit_shell();
        return true;
    case kUp:
        if (od_control.user_timelimit < 32767) ++od_control.user_timelimit;
        if (od_control.user_timelimit > kit.time_warned) kit.time_warned = 0;
        status_now();
        return true;
    case kDown:
        if (od_control.user_timelimit > 0) --od_control.user_timelimit;
        status_now();
        return true;
    default:
        return false;
    }
}
