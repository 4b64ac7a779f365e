// od_printf: formatted text to both screens, with colour codes inside it.
//
// Choices of this kit:
// - The text is formatted into a buffer of the call's own (512 bytes on the
//   stack, a larger one from the heap when the text is longer), so a text
//   of any length goes out whole, and a nested od_printf from a kernel pass
//   (a shell hook) cannot disturb the outer call's text. colour_check_char
//   is saved and put back for the same reason.
// - A run of plain text goes out in one od_disp however long it is.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "kit/config/colour.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"

namespace {
constexpr int kStackBuffer = 512;

// Writes a pending run of plain text.
void flush(const char *run, int length) {
    if (length > 0) od_disp(run, length, TRUE);
}

void print_coded(char *text) {
    const char delimiter = od_control.od_colour_delimiter;
    const char prefix = od_control.od_colour_char;
    if (!delimiter && !prefix) {
        od_disp_str(text);
        return;
    }

    char *p = text;
    char *run = p;
    int length = 0;
    bool code_seen = false;
    while (*p) {
        if (delimiter && *p == delimiter) {
            code_seen = true;
            flush(run, length);
            if (!*++p) return;
            colour_check_char = delimiter;  // a nested call may have changed it
            uint8_t attr = od_colour_config(p);
            p = colour_end_pos;  // taken first: the kernel pass below may print
            od_set_attrib(attr);
            if (!*p) return;          // no closing delimiter: the rest was the description
            if (!*++p) return;
            run = p;
            length = 0;
        } else if (prefix && *p == prefix) {
            code_seen = true;
            flush(run, length);
            if (!*++p) return;
            // The byte is taken as a signed character: 255 is -1, no change.
            uint8_t code = static_cast<uint8_t>(*p);
            od_set_attrib(code == 0xFF ? -1 : code);
            if (!*++p) return;
            run = p;
            length = 0;
        } else {
            ++p;
            ++length;
        }
    }
    if (!code_seen) od_disp_str(text);
    else flush(run, length);
}
}  // namespace

void od_printf(const char *format, ...) {
    if (!kit.started) od_init();
    if (!format) return;

    char small[kStackBuffer];
    std::unique_ptr<char[]> large;
    char *text = small;

    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (needed < 0) {
        va_end(again);
        return;
    }
    if (needed >= kStackBuffer) {
        large.reset(new (std::nothrow) char[static_cast<size_t>(needed) + 1]);
        if (!large) {  // no memory: nothing is printed
            va_end(again);
            return;
        }
        std::vsnprintf(large.get(), static_cast<size_t>(needed) + 1, format, again);
        text = large.get();
    }
    va_end(again);

    const char saved_check = colour_check_char;
    print_coded(text);
    colour_check_char = saved_check;
}
