// Kit start-up: od_init (tables, personality hook, configuration reader) and
// the rest of start-up that the configuration reader runs itself (node,
// drop file, caller's line, console, speaker, defaults, timers).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/config/config.h"
#include "kit/drop_control.h"
#include "kit/init.h"
#include "kit/kernel_parts.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "kit/kit_screens.h"
#include "kit/dropfile/dropfile.h"
#include "kit/line/open.h"
#include "kit/startup_report.h"
#include "pc/console_dir.h"
#include "pc/console_open.h"
#include "term/cp437.h"
#include "pc/pc.h"
#include "pc/speaker_on_demand.h"

namespace {

// Copies into a fixed-size field, cut to fit and always terminated.
void copy_field(char *dest, size_t size, const char *src) { copy_cut(dest, size, src, size - 1); }

// Whether standard output is the caller's line, as under a BBS that runs
// the door on standard input and output.
bool stdout_is_line() {
    if (kit.line) return kit.line->output_fd() == 1;
    LinePlan plan;
    std::string ignored;
    return line_plan(kit.options, drop_info, plan, ignored) && plan.kind == LinePlan::Stdio;
}

// Whether standard error is the caller's line: the line that is open, or
// before it is, the one the options and the drop file choose.
bool stderr_is_line() {
    if (kit.line) return stderr_is_callers_line();
    if (od_control.od_force_local) return false;
    LinePlan plan;
    std::string ignored;
    if (!line_plan(kit.options, drop_info, plan, ignored)) return false;
    if (plan.kind == LinePlan::Stdio)
        return same_open_file(STDERR_FILENO, STDIN_FILENO) || same_open_file(STDERR_FILENO, STDOUT_FILENO);
    if (plan.kind == LinePlan::Fd) return same_open_file(STDERR_FILENO, plan.fd);
    return false;
}

// A fatal start-up problem: the message on standard output, exit status 0.
// Where standard output is the caller's line the message ends in CR LF, so
// that the caller's terminal is left at the start of a line. A second line
// on standard error, which BBSes log, says what was tried and the fix; where
// standard error is the caller's line it goes to the system log instead. A
// dry run keeps the first one for its report and goes on.
void critical(const std::string &what, const std::string &detail) {
    if (startup_report.dry_run) {
        if (startup_report.fatal.empty()) {
            startup_report.fatal = "Critical Error [door kit]: " + what;
            startup_report.fatal_detail = detail;
        }
        return;
    }
    startup_warnings_route(stderr_is_line());
    std::string text = "Critical Error [door kit]: " + what + (stdout_is_line() ? "\r\n" : "\n");
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    if (!detail.empty() && startup_report.stderr_is_line == 1)
        sysop_log(detail);
    else if (!detail.empty())
        std::fprintf(stderr, "quortela: %s\n", detail.c_str());
    if (kit.line) kit.line->restore();
    if (kit.console) kit.console->restore();
    kit_end_process(0);
}

// What the drop-file search tried, and the fix.
std::string drop_file_detail() {
    const dropfile::SearchTrace &t = dropfile::last_search();
    std::string d = "no drop file with a caller's name in ";
    for (size_t i = 0; i < t.dirs.size(); ++i) d += (i ? " or " : "") + t.dirs[i];
    if (!t.named.empty() && !t.named_problem.empty()) d += "; " + t.named + ": " + t.named_problem;
    for (const std::string &p : t.passed_over) d += "; " + p;
    return d + ". Give the drop file's directory or the file itself with -P (-P/bbs/node1), "
               "or -L for local mode.";
}

void resolve_node() {
    long node = -1;
    if (const char *task = std::getenv("TASK")) {
        char *end = nullptr;
        long v = std::strtol(task, &end, 10);
        if (end != task && v >= 0 && v <= 65535) node = v;
    }
    if (node < 0 && kit.config.node_number >= 0) node = kit.config.node_number;
    if (node >= 0) od_control.od_node = static_cast<uint16_t>(node);
    if (od_control.od_node == 0) od_control.od_node = 1;
}

// "%d" in a console-socket or chat-log path stands for the node: one file
// per node.
std::string with_node(const std::string &choice) { return with_number(choice, od_control.od_node); }

void set_if_zero(uint8_t &member, uint8_t value) {
    if (member == 0) member = value;
}

void colour_defaults() {
    OdControl &c = od_control;
    set_if_zero(c.od_chat_colour1, 0x0C);
    set_if_zero(c.od_chat_colour2, 0x0F);
    set_if_zero(c.od_list_title_col, 0x0F);
    set_if_zero(c.od_list_name_col, 0x0E);
    set_if_zero(c.od_list_size_col, 0x0D);
    set_if_zero(c.od_list_comment_col, 0x03);
    set_if_zero(c.od_list_offline_col, 0x0C);
    set_if_zero(c.od_continue_col, 0x0F);
    set_if_zero(c.od_menu_title_col, 0x74);
    set_if_zero(c.od_menu_border_col, 0x70);
    set_if_zero(c.od_menu_text_col, 0x70);
    set_if_zero(c.od_menu_key_col, 0x7F);
    set_if_zero(c.od_menu_highlight_col, 0x07);
    set_if_zero(c.od_menu_highkey_col, 0x0F);
}

void text_defaults() {
    OdControl &c = od_control;
    if (!c.od_colour_delimiter) c.od_colour_delimiter = '`';
    if (!c.od_colour_char) c.od_colour_char = '@';
    if (!c.od_before_chat)
        c.od_before_chat =
            "\n\rThe system operator has placed you in chat mode to talk with you:\n\r\n\r";
    if (!c.od_after_chat) c.od_after_chat = "\n\rChat mode ended.\n\r\n\r";
    if (!c.od_before_shell) c.od_before_shell = "\n\rPlease wait a moment...\n\r";
    if (!c.od_after_shell) c.od_after_shell = "\n\r...Thanks for waiting\n\r\n\r";
}

// Local mode as the sysop asks for it (-L, --line=local): the door is on the
// sysop's own terminal and no node's, so it publishes no node socket.
bool sysop_local() {
    LineChoice choice;
    std::string ignored;
    return od_control.od_force_local ||
           (line_choice_parse(kit.options.line_spec, choice, ignored) && choice.mode == "local");
}

ConsoleSetup console_setup() {
    ConsoleSetup setup;
    setup.node = sysop_local() ? 0 : od_control.od_node;
    if (!kit.options.console_socket.empty()) setup.socket_path = with_node(kit.options.console_socket);
    setup.group = kit.options.console_group;
    setup.group_shell = kit.options.console_group_shell;
    // A console left out: the sysop at the other one is told why on the
    // status rows as well (once there, standard error may be his screen).
    setup.warn = [](const std::string &text) {
        startup_warning_logged(text);
        if (startup_report.stderr_is_line != 1) sysop_notice_at_chat(text);
    };
    return setup;
}

void open_console();

void open_line(bool &local) {
    if (local) {
        kit.line.reset();
        return;
    }
    if (kit.line) return;  // a test's caller
    std::string error;
    bool says_local = false;
    // A line that waits for its caller opens the console first: a console
    // that cannot be had ends start-up before anyone is taken.
    drop_info.port = od_control.port;
    drop_info.baud = od_control.baud;
    kit.line = line_open(kit.options, drop_info, says_local, error, open_console);
    if (!kit.line && !error.empty())
        critical(error, error + ". Choose the caller's line with --line= (quortela --help lists "
                                "the kinds) or in the drop file.");
    if (says_local || !kit.line) {
        kit.line.reset();
        local = true;
    }
}

NodeStatus node_status() {
    NodeStatus s;
    s.node = od_control.od_node;
    s.user = cp437_to_utf8(od_control.user_name);
    s.state = kit.in_shell                 ? DoorState::Shell
              : od_control.od_chat_active ? DoorState::LineChat
                                          : kit.door_state;
    s.minutes_left = od_control.user_timelimit;
    return s;
}

void open_console() {
    if (kit.console) return;
    int in = -1, out = -1;
    if (kit.line) {
        in = kit.line->input_fd() >= 0 ? kit.line->input_fd() : kit.line->poll_fd();
        out = kit.line->output_fd() >= 0 ? kit.line->output_fd() : in;
    }
    std::string error;
    if (!kit.clock) kit.clock = std::make_unique<RealClock>();
    if (!kit.waiter) kit.waiter = std::make_unique<RealWaiter>();
    ConsoleSetup setup = console_setup();
    setup.clock = kit.clock.get();
    setup.waiter = kit.waiter.get();
    kit.console = console_open(with_node(kit.options.console_spec), in, out, error, setup);
    if (!kit.console) {
        std::string what = error.empty() ? "Unable to open the sysop's console." : error;
        critical(what, what + ". Choose the sysop's console with --console= or ConsoleSocket "
                              "(--console=none runs without one).");
    }
    kit.console->set_status_source(node_status);
}

// A dry run's line, console and speaker: chosen as a real start chooses
// them, nothing opened. A choice that is bound to fail is its fatal error.
void describe_line_console_speaker(bool local) {
    StartupReport &r = startup_report;
    std::string error;
    r.local = local;
    if (local) {
        r.line_text = "none: local mode";
    } else {
        LinePlan plan;
        drop_info.port = od_control.port;
        drop_info.baud = od_control.baud;
        if (!line_plan(kit.options, drop_info, plan, error)) {
            critical(error, error + ". Choose the caller's line with --line=.");
        } else {
            r.line_text = line_plan_text(plan);
            r.local = plan.kind == LinePlan::Local;
            struct stat st;
            if (plan.kind == LinePlan::Serial && stat(plan.device.c_str(), &st) != 0)
                critical("cannot open the serial port " + plan.device,
                         "the serial port " + plan.device +
                             " does not exist. Set SerialDevice (or --line=serial:DEVICE) to the "
                             "caller's port, or leave it out for a BBS that runs doors on "
                             "standard input and output.");
        }
    }
    std::string problem;
    r.console_text = console_describe(with_node(kit.options.console_spec), console_setup(), problem);
    // What would keep the console private, or the door headless.
    const std::string &named = kit.options.console_spec;
    bool own_socket = !kit.options.console_socket.empty() || strncasecmp(named.c_str(), "socket:", 7) == 0;
    if ((named.empty() && od_control.od_node > 0 && !sysop_local()) || own_socket)
        for (const std::string &w : console_dir_report(kit.options.console_group, own_socket))
            startup_warning(w);
    if (!problem.empty() && problem.rfind("ConsoleGroup", 0) == 0)
        critical(problem, problem + ". Name an existing group in ConsoleGroup, or leave it out.");
    else if (problem.rfind("the console socket's", 0) == 0)
        startup_warning(headless_because(problem));  // as the door would: it goes on without
    else if (!problem.empty())
        critical(problem, problem + ". Make it, or choose another with --console= or ConsoleSocket.");
    r.speaker_text = speaker_describe(kit.options.speaker);
}
}  // namespace

void od_init() {
    if (kit.config.is_callback || kit.started) return;
    kit.started = true;
    kit.start.clock_injected = kit.clock != nullptr;

    fill_config_tables();
    if (od_control.od_mps) od_control.od_mps();
    if (od_control.baud) kit.config.forced_bps = od_control.baud;
    if (od_control.port) kit.config.forced_port = od_control.port;

    if (od_control.od_config_file)
        od_control.od_config_file();  // runs kit_startup_rest() itself
    if (!kit.start.rest_done) kit_startup_rest();

    // Names, last: the configuration's names have been applied by now.
    if (!od_control.sysop_name[0]) copy_field(od_control.sysop_name, sizeof od_control.sysop_name, "Sysop");
    bool no_line = startup_report.dry_run ? startup_report.local : !kit.line;
    if (od_control.od_force_local || no_line) {
        if (!od_control.user_name[0])
            copy_field(od_control.user_name, sizeof od_control.user_name, od_control.sysop_name);
        if (od_control.system_name[0])
            copy_field(od_control.user_location, sizeof od_control.user_location,
                       od_control.system_name);
    }
    if (startup_report.dry_run) return;
    // Before the first screen: which charset the caller's terminal shows.
    caller_probe_run();
    status_draw();
    kit_refresh_local();
}

void kit_startup_rest() {
    if (kit.start.rest_done) return;
    kit.start.rest_done = true;

    resolve_node();
    // Still in the directory the door started in: "DoorDir" changes it only
    // after this, so a relative path is taken from there.
    chat_log_configure(kit_absolute_path(with_node(kit.options.chat_log)));
    bool local = od_control.od_force_local != 0;
    if (local) {
        od_control.user_ansi = 1;
        od_control.user_timelimit = 60;
    } else if (od_control.od_info_type != INFO_CUSTOM) {
        if (!dropfile_read())
            critical("Unable to read door information (drop) file.", drop_file_detail());
    } else {
        if (od_control.user_timelimit == 0) od_control.user_timelimit = 30;
        if (od_control.port == 255) drop_info.says_local = true;
    }
    if (!local) {
        if (kit.config.forced_bps != 1) od_control.baud = kit.config.forced_bps;
        if (kit.config.forced_port != 255) od_control.port = kit.config.forced_port;
    }
    if (od_control.od_maxtime >= 1 && od_control.od_maxtime <= 1440 &&
        od_control.user_timelimit > static_cast<int>(od_control.od_maxtime)) {
        od_control.od_maxtime_deduction =
            static_cast<int16_t>(od_control.user_timelimit - od_control.od_maxtime);
        od_control.user_timelimit = static_cast<int16_t>(od_control.od_maxtime);
    }

    if (startup_report.dry_run) {
        describe_line_console_speaker(local);
        od_control.od_pagestartmin = 1440;
        od_control.od_pageendmin = 1440;
        od_control.od_inactivity = 200;
        colour_defaults();
        return;
    }

    // The caller's line is chosen now: the warnings so far can go where the
    // caller will not see them.
    drop_info.port = od_control.port;
    drop_info.baud = od_control.baud;
    startup_warnings_route(!local && stderr_is_line());
    open_line(local);
    if (local) od_control.baud = 0;
    open_console();
    if (!kit.clock) kit.clock = std::make_unique<RealClock>();
    if (!kit.waiter) kit.waiter = std::make_unique<RealWaiter>();
    if (kit.line) kit.line->wait_with(*kit.clock, *kit.waiter);
    if (!kit.speaker) {
        Console *console = kit.console.get();
        std::string forced = kit.options.speaker;
        kit.speaker = std::make_unique<SpeakerOnDemand>(
            [forced, console] { return speaker_open(forced, console); });
    }

    pc.screen = &kit.screen;
    pc.console = kit.console.get();
    pc.clock = kit.clock.get();
    pc.waiter = kit.waiter.get();
    pc.speaker = kit.speaker.get();
    pc.refresh = kit_flush_output;
    pc.delay = kit_delay;

    od_control.od_pagestartmin = 1440;
    od_control.od_pageendmin = 1440;
    od_control.od_inactivity = 200;
    colour_defaults();
    text_defaults();
    if (od_control.user_attribute == 0) od_control.user_attribute = 0x02;  // clearing allowed

    Personality p;
    if (kit.config.personality_system && personality_from_name(kit.config.desired_personality, p))
        kit.personality = kit.config.desired_personality;
    for (char &ch : kit.personality) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

    kit.screen.set_output_window(1, 23);
    // A real run gets the kit's signal handling; tests with a fake clock keep
    // the test process's own.
    if (!kit.start.clock_injected) signals_install();
    kernel_start_timers();
    status_draw();
}
