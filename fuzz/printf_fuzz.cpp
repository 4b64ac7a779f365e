// The colour-code scanner of od_printf: the input is printed as the format
// (its '%' doubled) to a scripted caller with an ANSI, an AVATAR and a
// plain-text terminal, while a kernel hook prints a coded text of its own in
// the middle of the outer call; and through "%s" (as a caller's name would
// be), where it must show as written. The input is also read as a colour
// description on its own and as one inside a text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "term/screen.h"
#include "fuzz/fuzz_support.h"
#include "kit/config/colour.h"
#include "kit/config/config.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "tests/doubles/scripted_line.h"
#include "tests/doubles/fake_clock.h"
#include "tests/doubles/fake_waiter.h"
#include "tests/doubles/fake_console.h"

namespace {

enum class Term { Ansi, Avatar, Plain };

ScriptedLine *line = nullptr;
bool nested_done = false;

[[noreturn]] void unexpected_exit(int errorlevel) {
    std::fprintf(stderr, "od_exit(%d) while printing\n", errorlevel);
    fuzz::fail("the kit ended the run while printing");
}

// A shell hook printing while the outer od_printf is still scanning.
void nested_print() {
    if (nested_done) return;
    nested_done = true;
    od_printf("`bright red`*@%c.", 0x07);
}

// A started kit with a scripted caller, as od_init leaves it, without a
// drop file.
void start_kit(Term term) {
    kit_reset();
    kit_set_exit_function(unexpected_exit);
    auto clock = std::make_unique<FakeClock>();
    auto scripted = std::make_unique<ScriptedLine>(clock.get());
    line = scripted.get();
    auto console = std::make_unique<FakeConsole>(clock.get());
    auto waiter = std::make_unique<FakeWaiter>(*clock);
    kit_use(std::move(scripted), std::move(console), std::move(clock), std::move(waiter), nullptr);
    kit.started = true;
    od_control.user_ansi = term == Term::Ansi;
    od_control.user_avatar = term == Term::Avatar;
    od_control.user_attribute = 0x02;
    od_control.od_colour_delimiter = '`';
    od_control.od_colour_char = '@';
    for (int i = 0; i < OD_COLOUR_NAMES; ++i)
        std::strcpy(od_control.od_colour_names[i], default_config_colours[i]);
    od_control.od_ker_exec = nested_print;
    nested_done = false;
}

void print(const std::string &text, Term term) {
    start_kit(term);
    std::string format;
    for (char c : text) {
        format += c;
        if (c == '%') format += '%';
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    od_printf(format.c_str());
#pragma GCC diagnostic pop
    char joined[] = "red`blue";  // read on its own: one word, no colour
    if (od_colour_config(joined) != 0x07) fuzz::fail("a description read alone stopped at the delimiter");
    // With the delimiter on, no text printed by od_printf shows it: every
    // one opens or closes a description or is a raw code's byte.
    for (int row = 1; row <= 23; ++row)
        for (int col = 1; col <= 80; ++col)
            if (kit.screen.at(row, col).ch == '`') fuzz::fail("a delimiter reached the local screen");
    // ANSI and plain text never carry it on their own (AVATAR's attribute
    // byte may be 0x60).
    if (term != Term::Avatar && line->sent().find('`') != std::string::npos)
        fuzz::fail("a delimiter reached the caller");
}

// Through "%s" the text is no code: the local screen shows it as the
// teletype writes it.
void print_argument(const std::string &text, Term term) {
    start_kit(term);
    nested_done = true;   // the hook's own text would come first
    od_printf("`red`%s", text.c_str());
    Screen want(1, 23);
    want.write(text.data(), static_cast<int>(text.size()));
    for (int row = 1; row <= Screen::kRows; ++row)
        for (int col = 1; col <= Screen::kCols; ++col)
            if (kit.screen.at(row, col).ch != want.at(row, col).ch)
                fuzz::fail("a text put in through %s did not show as written");
}

// Reads the description up to the stop character (0: only the string's
// end) and checks that it stopped exactly there.
void describe(std::string text, char stop) {
    const char *start = text.c_str();
    const char *stopped = nullptr;
    colour_description(start, stop, &stopped);
    const char *end = stop ? std::strchr(start, stop) : nullptr;
    if (!end) end = start + std::strlen(start);
    if (stopped != end) fuzz::fail("colour description stopped in the wrong place");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // As a C string: an embedded NUL ends it, as it would in "%s".
    std::string text(reinterpret_cast<const char *>(data), size);
    text.resize(std::strlen(text.c_str()));

    print(text, Term::Ansi);
    print(text, Term::Avatar);
    print(text, Term::Plain);
    print_argument(text, Term::Ansi);

    start_kit(Term::Ansi);
    describe(text, 0);
    describe(text, '`');
    kit_reset();
    return 0;
}
