// `quortela attach [NODE | PATH]`: the sysop joins a door's console.
#include <cstdio>
#include <string>

#include "pc/console_dir.h"
#include "sysop/attach_session.h"
#include "sysop/live_doors.h"
#include "sysop/nodes_table.h"
#include "sysop/sysop.h"

namespace {

// At most five digits pass, so std::stoi in sysop_attach cannot overflow. "12" is taken as a node
// number, while "" and "123456" are treated as paths.
bool all_digits(const std::string &s) {
    return !s.empty() && s.size() < 6 && s.find_first_not_of("0123456789") == std::string::npos;
}

// No node named: the one that pages, else the only live door; else the
// list, and no attach.
bool choose_door(const std::string &dir, std::string &path) {
    std::vector<LiveDoor> doors = live_doors(dir);
    // live_doors sorts by node number, so when two doors ring at once the lower node is taken.
    for (const LiveDoor &d : doors)
        if (d.state == "page-ringing") {
            path = d.path;
            return true;
        }
    if (doors.size() == 1) {
        path = doors[0].path;
        return true;
    }
    if (doors.empty()) {
        std::fprintf(stderr, "quortela attach: no door is running (in %s)\n", dir.c_str());
    } else {
        std::fputs(nodes_table(doors).c_str(), stdout);
        std::fprintf(stderr, "quortela attach: several doors run; name one: quortela attach NODE\n");
    }
    return false;
}

}  // namespace

// Exit status is 2 for wrong usage and 1 when no door could be chosen; otherwise report_attach_end
// decides it.
int sysop_attach(int argc, char **argv) {
    std::string dir = tool_console_dir(argc, argv);
    if (argc > 2) {
        std::fprintf(stderr, "usage: quortela attach [--dir=DIR] [NODE | PATH]\n");
        return 2;
    }
    std::string path;
    // tool_console_dir has already removed --dir=DIR and lowered argc, so 2 here means exactly one
    // NODE or PATH.
    if (argc == 2) {
        std::string what = argv[1];
        path = all_digits(what) ? console_node_socket(dir, std::stoi(what)) : what;
    } else if (!choose_door(dir, path)) {
        return 1;
    }
    std::string message;
    AttachEnd end = attach_session(path, message);
    return report_attach_end(end, message);
}
