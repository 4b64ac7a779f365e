// `quortela nodes [--json]`: one line per live door.
#include <cstdio>
#include <cstring>
#include <string>

#include "sysop/live_doors.h"
#include "sysop/nodes_table.h"
#include "sysop/sysop.h"

// After --dir=DIR is taken out, argc is 1 for the table or 2 with --json; anything else is a usage
// error.
int sysop_nodes(int argc, char **argv) {
    std::string dir = tool_console_dir(argc, argv);
    bool json = argc == 2 && std::strcmp(argv[1], "--json") == 0;
    if (argc > 2 || (argc == 2 && !json)) {
        std::fprintf(stderr, "usage: quortela nodes [--dir=DIR] [--json]\n");
        return 2;
    }
    std::vector<LiveDoor> doors = live_doors(dir);
    // This comes before the empty check, so a program reading JSON gets "[]" and not a sentence.
    if (json) {
        std::fputs(nodes_json(doors).c_str(), stdout);
        return 0;
    }
    if (doors.empty()) {
        std::printf("No door is running (in %s).\n", dir.c_str());
        return 0;
    }
    std::fputs(nodes_table(doors).c_str(), stdout);
    return 0;
}
