// quortela check: what start-up found, printed for the sysop.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "kit/control.h"
#include "kit/drop_control.h"
#include "kit/dropfile/dropfile.h"
#include "kit/kernel_parts.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "kit/startup_report.h"
#include "pc/console_dir.h"

namespace {
// Takes minutes after midnight; the hour is not padded, so 545 gives "9:05" and 1440 gives
// "24:00".
std::string clock_text(int minutes) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d:%02d", minutes / 60, minutes % 60);
    return buf;
}

// RIP is tested before AVATAR and AVATAR before ANSI, so a caller with several of the flags set is
// described by the first that matches.
const char *terminal_text() {
    if (od_control.user_rip) return "RIPscrip (the split-screen chat in ANSI)";
    if (od_control.user_avatar) return "AVATAR";
    if (od_control.user_ansi) return "ANSI";
    return "plain text (the line-mode chat)";
}

// Who the node's console socket lets in: the door's own user, and the
// members of a ConsoleGroup.
std::string who_may_attach() {
    // The names as the console directory's reasons give them: the number
    // alone where the system knows no name.
    auto named = [](const std::string &name, unsigned long id, const char *kind) {
        std::string n = std::to_string(id);
        // With a known name this gives "name (uid 1000)". When the lookup returned just the number
        // it gives "(uid 1000)", so the number is not printed twice.
        return (name == n ? "(" : name + " (") + kind + " " + n + ")";
    };
    uid_t uid = ::geteuid();
    std::string who = "the user " + named(user_name(uid), uid, "uid");
    const std::string &group = kit.options.console_group;
    if (group.empty()) return who + " alone (a ConsoleGroup line lets a group in too)";
    gid_t gid = kNoConsoleGroup;
    std::string error;
    // A group that cannot be resolved is no reason to stop the report: the line then says that the
    // user is alone and adds the reason from error.
    if (!console_group_id(group, gid, error)) return who + " alone; " + error;
    return who + " and the members of the group " + named(group_name(gid), gid, "gid");
}

const char *weekday_name(int d) {
    static const char *const names[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday"};
    // The range test keeps an index outside 0 to 6 from reading past the table.
    return d >= 0 && d <= 6 ? names[d] : "today";
}
}  // namespace

// Has to be called before the configuration is applied: change_to_door_dir reads the flag and then
// checks the DoorDir without entering it.
void kit_dry_run() { startup_report.dry_run = true; }

// Collects the whole report in one string and prints it at the end. The result is 0 when start-up
// recorded no fatal reason and 1 when it did.
int kit_check_print(bool page_first) {
    const StartupReport &r = startup_report;
    int weekday = r.weekday;
    const dropfile::SearchTrace &t = dropfile::last_search();
    std::string out;
    auto line = [&out](const std::string &text) { out += text + "\n"; };

    if (!r.config_path.empty()) {
        line("Configuration file: " + r.config_path);
    } else {
        // The names looked at, joined with commas. When none was recorded the bracket is left out
        // altogether.
        std::string tried;
        for (const std::string &p : r.config_tried) tried += (tried.empty() ? "" : ", ") + p;
        line("Configuration file: none, defaults" + (tried.empty() ? "" : " (looked for " + tried + ")"));
    }
    // A drop file taken from elsewhere than -P said is told with the drop file.
    const std::string drop_warning = dropfile_fallback_warning();
    for (const std::string &w : r.warnings)
        if (w != drop_warning) line("  warning: " + w);
    if (r.warnings_dropped) line("  and " + std::to_string(r.warnings_dropped) + " more warnings");

    // Either source makes the call local, which lets the caller line below appear although no drop
    // file was taken.
    bool local = od_control.od_force_local || r.local;
    // The order matters: forced local mode wins over a custom drop file, and the trace of the
    // search counts only when neither applies.
    if (od_control.od_force_local) {
        line("Drop file: none, local mode");
    } else if (od_control.od_info_type == INFO_CUSTOM) {
        line("Drop file: the custom drop file of the configuration");
    } else if (!t.taken.empty()) {
        line("Drop file: " + t.taken);
        line("  chosen as " + t.why);
    } else {
        line("Drop file: none found");
    }
    if (!od_control.od_force_local) {
        // The problem of the named file is left out when there is a fallback warning, which is
        // printed below in its place.
        if (!t.named.empty() && !t.named_problem.empty() && drop_warning.empty())
            line("  " + t.named + ": " + t.named_problem);
        for (const std::string &p : t.passed_over) line("  passed over: " + p);
        if (!drop_warning.empty()) line("  warning: " + drop_warning);
    }

    // Without local mode, a custom file or a drop file that was taken there is no source for the
    // caller's data, so no caller line is printed.
    if (local || od_control.od_info_type == INFO_CUSTOM || !t.taken.empty()) {
        std::string name = od_control.user_name;
        if (local)
            name += " (in local mode -L asks for the name; Enter alone gives this one)";
        line("Caller: " + name + ", " + std::to_string(od_control.user_timelimit) +
             " minutes left, " + terminal_text() + " terminal");
    }
    line("Node: " + std::to_string(od_control.od_node));
    line("Line: " + r.line_text);
    if (!r.local) line("Charset: " + kit_charset_plan_text());
    line("Console: " + r.console_text);
    // 1440 is 24 * 60, a minute that no day reaches, as its minutes run from 0 to 1439. A paging
    // line "24:00 24:00" gives this pair, and it is told as no paging instead of as "24:00 to
    // 24:00".
    if (od_control.od_pagestartmin == 1440 && od_control.od_pageendmin == 1440)
        line(std::string("Paging hours today (") + weekday_name(weekday) + "): none, so the sysop " +
             "is never paged (a " + weekday_name(weekday) + "PagingHours line sets them)");
    else
        line(std::string("Paging hours today (") + weekday_name(weekday) + "): " +
             clock_text(od_control.od_pagestartmin) + " to " + clock_text(od_control.od_pageendmin));
    line(page_first ? "Start: -PAGE given, the caller pages the sysop first"
                    : "Start: the chat opens at once (no -PAGE, so the caller does not page)");
    if (kit.options.page_notify.empty())
        line("Page notification: none (a PageNotify line names a command started when a page rings)");
    else
        line("Page notification: " + kit.options.page_notify + " (started when a page rings)");
    line("Who may attach: " + who_may_attach());
    line("Speaker: " + r.speaker_text);
    line("Chat log: " + chat_log_description());
    if (r.fatal.empty()) {
        line("The door would start.");
    } else {
        line("The door would not start:");
        line("  " + r.fatal);
        if (!r.fatal_detail.empty()) line("  " + r.fatal_detail);
    }
    std::fputs(out.c_str(), stdout);
    // Hands the text on at once instead of leaving it in the stdio buffer until the program ends.
    std::fflush(stdout);
    return r.fatal.empty() ? 0 : 1;
}
