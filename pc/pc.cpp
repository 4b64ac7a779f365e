#include "pc/pc.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sched.h>

#include <climits>
#include <string>
#include <unistd.h>

#include "term/screen.h"
#include "pc/console.h"
#include "pc/speaker.h"

PcServices pc;

namespace {

std::string vformat(const char *format, va_list ap) {
    char small[256];
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, ap);
    out.resize(static_cast<size_t>(n));
    return out;
}

// Waits (through the PC's waiter, or a real one before the kit has wired
// it in) while `fd` takes no more.
void write_all(int fd, const char *p, size_t n) {
    const uint64_t owner = next_wait_owner();
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<size_t>(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            WaitSlot slot{owner, fd, POLLOUT, 0};
            wait_on(pc.waiter, slot, 1000);
        } else {
            return;
        }
    }
}

// Text drawn in `attr` the way the teletype does it, with `lf_to_column_1`
// for console output (LF starts the next row) as against direct output (LF
// keeps the column).
void draw(const std::string &text, uint8_t attr, bool lf_to_column_1) {
    Screen &s = *pc.screen;
    uint8_t kept = s.attr();
    s.set_attr(attr);
    for (char c : text) {
        s.put(static_cast<uint8_t>(c));
        if (c == '\n' && lf_to_column_1) s.put('\r');
    }
    s.set_attr(kept);
}

// The sysop attached through the console socket hears a bell when a tone
// starts, whatever drives the speaker (the bell speaker rings there itself).
void ring_attached_sysop() {
    if (!pc.console) return;
    if (pc.speaker && std::strcmp(pc.speaker->name(), "bell") == 0) return;
    pc.console->tone_started();
}

}  // namespace

void pc_stdout_printf(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = vformat(format, ap);
    va_end(ap);
    if (!pc.screen) {
        pc_console_write(text.c_str());  // before the kit has a screen
        return;
    }
    draw(text, pc.screen->attr(), true);
}

void pc_cprintf(const char *format, ...) {
    if (!pc.screen) return;
    va_list ap;
    va_start(ap, format);
    std::string text = vformat(format, ap);
    va_end(ap);
    draw(text, pc.attr, false);
}

void pc_gotoxy(int col, int row) {
    if (pc.screen) pc.screen->set_cursor(row, col);
}

void pc_textcolor(int colour) { pc.attr = static_cast<uint8_t>((pc.attr & 0xF0) | (colour & 0x0F)); }

void pc_textbackground(int colour) {
    pc.attr = static_cast<uint8_t>((pc.attr & 0x8F) | ((colour & 0x07) << 4));
}

void pc_clreol() {
    if (pc.screen) pc.screen->clear_to_eol(pc.attr);
}

bool pc_kbhit() { return pc.console && pc.console->key_waiting(); }

uint16_t pc_bioskey() {
    if (!pc.console) return 0;
    Console &c = *pc.console;
    for (;;) {
        pc_refresh();
        if (c.key_waiting()) return c.read_key();
        int fd = c.poll_fd();
        int timeout = c.timeout_ms();
        // A console that can never give a key (headless) gives none.
        if (fd < 0 && timeout < 0) return 0;
        int revents;
        if (pc.waiter) {
            revents = wait_on(*pc.waiter, c, timeout);
        } else {
            RealWaiter real;
            revents = wait_on(real, c, timeout);
        }
        c.on_ready(static_cast<short>(revents > 0 ? revents : 0));
    }
}

void pc_sound(int hz) {
    if (hz <= 0) {
        pc_nosound();
        return;
    }
    if (pc.speaker) pc.speaker->tone(hz);
    if (!pc.sounding) ring_attached_sysop();
    pc.sounding = true;
}

void pc_nosound() {
    if (pc.speaker) pc.speaker->off();
    pc.sounding = false;
}

void pc_delay(int ms) {
    pc_refresh();  // what was drawn shows during the wait
    if (pc.delay) {
        pc.delay(ms);
    } else if (pc.waiter) {
        pc.waiter->sleep_ms(ms);
    } else {
        RealWaiter().sleep_ms(ms);
    }
}

TimeOfDay pc_time_of_day() { return pc.clock ? pc.clock->time_of_day() : RealClock().time_of_day(); }

// A door that has just slept in the kernel's wait has given its time up
// already: yielding again right after waking would only delay the key it
// woke for. A busy stretch (long output, no wait) yields once per tick.
bool pc_giveup_slice() {
    constexpr int64_t kTickMs = 55;
    if (pc.clock && pc.waiter) {
        int64_t now = pc.clock->coarse_ms();
        if (now - pc.waiter->woke_at_ms() < kTickMs || now - pc.last_yield < kTickMs) return false;
        pc.last_yield = now;
    }
    sched_yield();
    return true;
}

void pc_refresh() {
    if (pc.refresh)
        pc.refresh();
    else if (pc.console && pc.screen)
        pc.console->show(*pc.screen);
}

int pc_console_getchar() {
    unsigned char c;
    for (;;) {
        ssize_t n = read(pc.console_in, &c, 1);
        if (n == 1) return c;
        if (n < 0 && errno == EINTR) continue;
        return -1;  // end of input (or it cannot be read)
    }
}

void pc_console_write(const char *text) {
    if (pc.console_out == 1) std::fflush(stdout);  // keep order with stdio output
    write_all(pc.console_out, text, std::strlen(text));
}

void pc_set_console_stdio(int in_fd, int out_fd) {
    pc.console_in = in_fd;
    pc.console_out = out_fd;
}
