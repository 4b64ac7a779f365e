/*
 * Keeps set-up warnings in the shared report, echoing them on a real start.
 */
#include "kit/startup_report.h"

#include <cstdio>

namespace {
constexpr size_t kWarningsKept = 20;
}

void startup_warning(const std::string &text) {
    StartupReport &r = startup_report;
    if (r.warnings.size() >= kWarningsKept) {
        // Only the 21st warning finds the count at 0, so the notice prints once.
        if (r.warnings_dropped++ == 0 && !r.dry_run)
            std::fputs("quortela: further warnings are not shown\n",
                       stderr);
        return;
    }
    r.warnings.push_back(text);
    if (!r.dry_run) std::fprintf(stderr, "quortela: %s\n", text.c_str());
}
