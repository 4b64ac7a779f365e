// od_printf: formatted text to both screens, with colour codes inside it.
//
// Colour codes come from the format text alone, the door's own: a colour
// description between two delimiters, or the prefix and a raw attribute
// byte (which a conversion right behind the prefix may give, "@%c"). What
// the conversions put in (a name through "%s") is shown as written, so a
// caller named "J@ne" or with a backquote in his name changes no colour.
//
// Choices of this kit:
// - The format is read once from the start; each conversion is formatted on
//   its own into the run of plain text it belongs to, so a text of any
//   length goes out whole, and a nested od_printf from a kernel pass (a
//   shell hook) cannot disturb the outer call's text. The scanning state
//   (where a description stops and ends) lives in this call alone.
// - A run of plain text goes out in one od_disp however long it is.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "kit/config/colour.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"

namespace {

// The argument list, passed around by reference.
struct Args {
    va_list ap;
};

template <class T>
void append_formatted(std::string &out, const std::string &conversion, T value) {
    char small[128];
    int n = std::snprintf(small, sizeof small, conversion.c_str(), value);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof small) {
        out.append(small, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), conversion.c_str(), value);
    out.append(big.data(), static_cast<size_t>(n));
}

// One conversion, `p` at its '%': the argument it takes, formatted, onto
// `out`. Returns the position after the conversion. A conversion this kit
// does not know is shown as written and takes no argument.
const char *format_one(const char *p, Args &args, std::string &out) {
    const char *start = p++;
    std::string conversion = "%";
    while (*p && std::strchr("-+ #0'", *p)) conversion += *p++;
    if (*p == '*') {
        conversion += std::to_string(va_arg(args.ap, int));
        ++p;
    } else {
        while (*p >= '0' && *p <= '9') conversion += *p++;
    }
    if (*p == '.') {
        conversion += *p++;
        if (*p == '*') {
            conversion += std::to_string(va_arg(args.ap, int));
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') conversion += *p++;
        }
    }
    std::string length;
    while (*p && std::strchr("hlLjztq", *p)) length += *p++;
    const char conv = *p;
    if (!conv) {
        out.append(start, static_cast<size_t>(p - start));
        return p;
    }
    ++p;
    conversion += length;
    conversion += conv;
    switch (conv) {
    case '%': out += '%'; break;
    case 'd': case 'i':
        if (length == "l") append_formatted(out, conversion, va_arg(args.ap, long));
        else if (length == "ll" || length == "q") append_formatted(out, conversion, va_arg(args.ap, long long));
        else if (length == "j") append_formatted(out, conversion, va_arg(args.ap, intmax_t));
        else if (length == "z") append_formatted(out, conversion, va_arg(args.ap, ptrdiff_t));
        else if (length == "t") append_formatted(out, conversion, va_arg(args.ap, ptrdiff_t));
        else append_formatted(out, conversion, va_arg(args.ap, int));
        break;
    case 'u': case 'o': case 'x': case 'X':
        if (length == "l") append_formatted(out, conversion, va_arg(args.ap, unsigned long));
        else if (length == "ll" || length == "q") append_formatted(out, conversion, va_arg(args.ap, unsigned long long));
        else if (length == "j") append_formatted(out, conversion, va_arg(args.ap, uintmax_t));
        else if (length == "z") append_formatted(out, conversion, va_arg(args.ap, size_t));
        else if (length == "t") append_formatted(out, conversion, va_arg(args.ap, size_t));
        else append_formatted(out, conversion, va_arg(args.ap, unsigned));
        break;
    case 'c':
        if (length == "l") append_formatted(out, conversion, va_arg(args.ap, wint_t));
        else append_formatted(out, conversion, va_arg(args.ap, int));
        break;
    case 's':
        if (length == "l") append_formatted(out, conversion, va_arg(args.ap, const wchar_t *));
        else append_formatted(out, conversion, va_arg(args.ap, const char *));
        break;
    case 'p': append_formatted(out, conversion, va_arg(args.ap, void *)); break;
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
        if (length == "L") append_formatted(out, conversion, va_arg(args.ap, long double));
        else append_formatted(out, conversion, va_arg(args.ap, double));
        break;
    case 'n': va_arg(args.ap, void *); break;   // counts nothing: the text is no buffer
    default: out.append(start, static_cast<size_t>(p - start)); break;
    }
    return p;
}

// Writes a pending run of plain text.
void flush(std::string &run) {
    if (!run.empty()) od_disp(run.data(), static_cast<int>(run.size()), TRUE);
    run.clear();
}

void print_coded(const char *format, Args &args) {
    const char delimiter = od_control.od_colour_delimiter;
    const char prefix = od_control.od_colour_char;
    std::string run;
    const char *p = format;
    while (*p) {
        if (delimiter && *p == delimiter) {
            flush(run);
            if (!*++p) return;
            uint8_t attr = colour_description(p, delimiter, &p);
            od_set_attrib(attr);
            if (!*p) return;          // no closing delimiter: the rest was the description
            ++p;
        } else if (prefix && *p == prefix) {
            flush(run);
            if (!*++p) return;
            // The code's byte: the next one of the format, or the first one
            // a conversion there gives (the rest of it is text).
            std::string code;
            if (*p == '%')
                p = format_one(p, args, code);
            else
                code = *p++;
            if (code.empty()) continue;
            // The byte is taken as a signed character: 255 is -1, no change.
            uint8_t attr = static_cast<uint8_t>(code[0]);
            run.assign(code, 1);
            od_set_attrib(attr == 0xFF ? -1 : attr);
        } else if (*p == '%') {
            p = format_one(p, args, run);
        } else {
            run += *p++;
        }
    }
    flush(run);
}

}  // namespace

void od_printf(const char *format, ...) {
    if (!kit.started) od_init();
    if (!format) return;

    Args args;
    va_start(args.ap, format);
    try {
        print_coded(format, args);
    } catch (const std::bad_alloc &) {
        // No memory for the text: what was not shown yet is not shown.
    }
    va_end(args.ap);
}
