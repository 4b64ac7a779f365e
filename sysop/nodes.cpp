// `quortela nodes [--json]`: one line per live door.
#include <cstdio>
#include <cstring>
#include <string>

#include "sysop/live_doors.h"
#include "sysop/nodes_table.h"
#include "sysop/sysop.h"

int sysop_nodes(int argc, char **argv) {
    ToolDirs dirs;
    std::string error;
    if (!tool_console_dirs(argc, argv, dirs, error)) {
        std::fprintf(stderr, "quortela nodes: %s\n", error.c_str());
        return 2;
    }
    bool json = argc == 2 && std::strcmp(argv[1], "--json") == 0;
    if (argc > 2 || (argc == 2 && !json)) {
        std::fprintf(stderr, "usage: quortela nodes [--dir=DIR | --user=USER] [--json]\n");
        return 2;
    }
    std::vector<std::string> problems;
    std::vector<LiveDoor> doors = live_doors(dirs, problems);
    for (const std::string &p : problems) std::fprintf(stderr, "quortela nodes: %s\n", p.c_str());
    if (json) {
        std::fputs(nodes_json(doors).c_str(), stdout);
        return 0;
    }
    // A place the tool may not look in is no place without doors: the
    // reason is all it says then.
    if (doors.empty() && !problems.empty()) return 1;
    if (doors.empty()) {
        std::printf("No door is running (in %s).\n", dirs_text(dirs).c_str());
        return 0;
    }
    std::fputs(nodes_table(doors).c_str(), stdout);
    return 0;
}
