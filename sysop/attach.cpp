// `quortela attach [NODE | PATH]`: the sysop joins a door's console.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "pc/console_dir.h"
#include "sysop/attach_session.h"
#include "sysop/live_doors.h"
#include "sysop/nodes_table.h"
#include "sysop/sysop.h"

namespace {

// At most five digits pass, so std::stoi in sysop_attach() cannot throw or overflow: "00012" is
// node 12, while "123456" is taken as a path. A socket whose own name is all digits can still be
// reached as "./3".
bool all_digits(const std::string &s) {
    return !s.empty() && s.size() < 6 && s.find_first_not_of("0123456789") == std::string::npos;
}

void report(const std::vector<std::string> &problems) {
    for (const std::string &p : problems) std::fprintf(stderr, "quortela attach: %s\n", p.c_str());
}

// No node named: the one that pages, else the only live door; else the
// list, and no attach.
bool choose_door(const ToolDirs &dirs, LiveDoor &chosen) {
    std::vector<std::string> problems;
    std::vector<LiveDoor> doors = live_doors(dirs, problems);
    report(problems);
    // live_doors() sorts by node, so of two ringing doors the lower node wins. With node 1 in chat
    // and node 3 ringing, 3 is chosen and no list is shown.
    for (const LiveDoor &d : doors)
        if (d.state == DoorState::PageRinging) {
            chosen = d;
            return true;
        }
    if (doors.size() == 1) {
        chosen = doors[0];
        return true;
    }
    if (doors.empty() && !problems.empty()) {
        // The reasons are told already.
    } else if (doors.empty()) {
        std::fprintf(stderr, "quortela attach: no door is running (in %s)\n", dirs_text(dirs).c_str());
    } else {
        std::fputs(nodes_table(doors).c_str(), stdout);
        std::fprintf(stderr, "quortela attach: several doors run; name one: quortela attach NODE\n");
    }
    return false;
}

// A socket named by its path: trusted as the doors of its directory are.
bool door_at(const std::string &path, LiveDoor &chosen) {
    std::string error;
    // The directory's owner lands in chosen.owner, and attach_session() later holds the connected
    // process to it. A bare name such as "s" is judged by the directory ".".
    if (!console_dir_trusted(parent_dir(path), chosen.owner, error)) {
        report({error});
        return false;
    }
    chosen.path = path;
    return true;
}

// Node N: its socket in the first place that has one.
bool node_door(const ToolDirs &dirs, int node, LiveDoor &chosen) {
    std::vector<std::string> problems;
    for (const std::string &dir : dirs.dirs) {
        std::string path = console_node_socket(dir, node), error;
        uid_t owner = 0;
        bool missing = false;
        if (!console_dir_trusted(dir, owner, error, &missing)) {
            // A missing directory among the default places is normal and passed over; one given
            // with --dir is reported, and so is a directory that exists but is refused.
            if (!missing || dirs.named) problems.push_back(error);
            continue;
        }
        struct stat st;
        // Only the existence of the name counts here. Whether a door listens behind it comes out
        // in attach_session(), and later directories are not tried by then.
        if (lstat(path.c_str(), &st) != 0) continue;
        chosen.path = path;
        chosen.owner = owner;
        return true;
    }
    report(problems);
    if (problems.empty())
        std::fprintf(stderr, "quortela attach: node %d has no door (in %s)\n", node, dirs_text(dirs).c_str());
    return false;
}

}  // namespace

int sysop_attach(int argc, char **argv) {
    ToolDirs dirs;
    std::string error;
    if (!tool_console_dirs(argc, argv, dirs, error)) {
        std::fprintf(stderr, "quortela attach: %s\n", error.c_str());
        return 2;
    }
    // The options are out of argv by now, so `attach --dir=/x 3` arrives with argc 2 and "3" in
    // argv[1]. Misuse returns 2, finding no door returns 1.
    if (argc > 2) {
        std::fprintf(stderr, "usage: quortela attach [--dir=DIR | --user=USER] [NODE | PATH]\n");
        return 2;
    }
    LiveDoor door;
    if (argc == 2) {
        std::string what = argv[1];
        if (!(all_digits(what) ? node_door(dirs, std::stoi(what), door) : door_at(what, door))) return 1;
    } else if (!choose_door(dirs, door)) {
        return 1;
    }
    std::string message;
    AttachEnd end = attach_session(door.path, door.owner, message);
    return report_attach_end(end, message);
}
