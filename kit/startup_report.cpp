#include "kit/startup_report.h"

#include <cstdio>

#include "kit/kernel_parts.h"
#include "kit/kit_internal.h"

namespace {
constexpr size_t kWarningsKept = 20;
constexpr const char *kDropped = "further warnings are not shown";

void system_log(const std::string &text) {
    if (!kit.system_log) kit.system_log = std::make_unique<SystemLog>();
    kit.system_log->write(text);
}

void pass_on(const std::string &text, bool for_status_rows) {
    if (startup_report.stderr_is_line == 1) {
        if (for_status_rows)
            sysop_log(text);
        else
            system_log(text);
    } else {
        std::fprintf(stderr, "quortela: %s\n", text.c_str());
    }
}

void pass_on_held() {
    StartupReport &r = startup_report;
    if (r.dry_run || r.stderr_is_line < 0) return;
    for (; r.warnings_passed < r.warnings.size(); ++r.warnings_passed)
        pass_on(r.warnings[r.warnings_passed], true);
    if (r.warnings_dropped > 0 && !r.dropped_told) {
        r.dropped_told = true;
        pass_on(kDropped, false);
    }
}
}  // namespace

void startup_warning(const std::string &text) {
    StartupReport &r = startup_report;
    if (r.warnings.size() >= kWarningsKept)
        ++r.warnings_dropped;
    else
        r.warnings.push_back(text);
    pass_on_held();
}

void startup_warnings_route(bool stderr_is_line) {
    StartupReport &r = startup_report;
    if (r.stderr_is_line < 0) r.stderr_is_line = stderr_is_line ? 1 : 0;
    pass_on_held();
}

void sysop_log(const std::string &text) {
    system_log(text);
    sysop_notice_at_chat(text);
}

void startup_warning_logged(const std::string &text) {
    startup_warning(text);
    // On the caller's line's standard error it went to the log already.
    if (!startup_report.dry_run && startup_report.stderr_is_line != 1) system_log(text);
}
