// The kit's global state, its reset for tests, the back-ends a test injects
// and the kit's own command-line options.
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/config/config.h"
#include "kit/drop_control.h"
#include "kit/kernel_parts.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "kit/kit_screens.h"
#include "kit/line/charset.h"
#include "kit/line/open.h"
#include "kit/startup_report.h"
#include "pc/console_open.h"
#include "pc/pc.h"

OdControl od_control;
// Before `kit`, which names them.
namespace {
KitScreens kit_screens;
}  // namespace
KitState kit;

KitState::KitState()
    : screen(kit_screens.screen), status(kit_screens.status),
      status_row(kit_screens.status_row), shown(kit_screens.shown),
      caller(kit_screens.caller), notice(kit_screens.notice) {}

KitState::~KitState() {
    console.reset();
    line.reset();
}

// The parts of the kit's state that rooms which know nothing of KitState
// (the drop files) or older callers reach by their own names.
StartupReport &startup_report = kit.report;
DropInfo &drop_info = kit.drop_info;
dropfile::DropSession &dropfile::drop_session = kit.drop_session;
dropfile::SearchTrace &dropfile::search_trace = kit.drop_search;

namespace {
void (*exit_function)(int) = nullptr;

// "--name=value": the value when `arg` starts with the option, else null.
const char *option_value(const char *arg, const char *name) {
    size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0) return nullptr;
    return arg + n;
}
}  // namespace

void kit_set_exit_function(void (*fn)(int errorlevel)) { exit_function = fn; }

[[noreturn]] void kit_end_process(int errorlevel) {
    if (exit_function) exit_function(errorlevel);
    std::exit(errorlevel);
}

void kit_set_state(DoorState state) {
    kit.door_state = state;
    if (state == DoorState::Chat) sysop_notices_chat_opens();
}

void kit_use(std::unique_ptr<Line> line, std::unique_ptr<Console> console,
             std::unique_ptr<Clock> clock, std::unique_ptr<Waiter> waiter,
             std::unique_ptr<Speaker> speaker) {
    if (line) kit.line = std::move(line);
    if (console) kit.console = std::move(console);
    if (clock) kit.clock = std::move(clock);
    if (waiter) kit.waiter = std::move(waiter);
    if (speaker) kit.speaker = std::move(speaker);
}

void kit_reset() {
    // Signal handling goes back first: a test process must not keep the
    // door's blocked signals.
    signals_restore();
    config_release();
    od_control = OdControl{};
    static_cast<KitData &>(kit) = KitData{};
    kit_screens = KitScreens{};
    pc = PcServices{};
    // The exit function stays: a test sets it once and resets between runs.
}

KitOption kit_command_option(const char *arg, std::string *why) {
    std::string error;
    if (!arg) return KitOption::Unknown;
    if (const char *v = option_value(arg, "--line=")) {
        LineChoice choice;
        if (!line_choice_parse(v, choice, error)) {
            if (why) *why = error;
            return KitOption::BadValue;
        }
        kit.options.line_spec = v;
        return KitOption::Taken;
    }
    if (const char *v = option_value(arg, "--console=")) {
        if (!*v || !console_choice_check(v, error)) {
            if (why) *why = *v ? error : "--console= needs a value (tty, /dev/pts/N, socket:PATH or none)";
            return KitOption::BadValue;
        }
        kit.options.console_spec = v;
        return KitOption::Taken;
    }
    if (const char *v = option_value(arg, "--charset=")) {
        std::string name = charset_name(v);
        if (name.empty()) {
            if (why) *why = std::string("unknown character set \"") + v + "\" (auto, cp437 or utf8)";
            return KitOption::BadValue;
        }
        kit.options.charset = name;
        return KitOption::Taken;
    }
    return KitOption::Unknown;
}

const char *kit_usage() {
    // The line and console texts carry their own option lines.
    static std::string text;
    text = "Door kit options:\n";
    text += line_usage();
    if (text.back() != '\n') text += '\n';
    text += console_usage();
    if (text.back() != '\n') text += '\n';
    text += "  --charset=NAME     the caller's character set: auto (default), cp437 or\n"
            "                     utf8. auto asks an ANSI caller's terminal before the\n"
            "                     first screen: it writes a UTF-8 test character and\n"
            "                     asks where the cursor went (and what the terminal is:\n"
            "                     a VT-class one gets scroll regions); one column on is\n"
            "                     UTF-8, two CP437; no answer in 400 ms is CP437.\n"
            "                     cp437 and utf8 force the charset and ask nothing.\n"
            "                     What the caller types is read as UTF-8 where it is\n"
            "                     valid UTF-8, as CP437 otherwise, in either charset\n";
    return text.c_str();
}
