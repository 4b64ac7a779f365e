// The doors that listen in a console directory, as their sockets answer.
#pragma once
#include <string>
#include <vector>

struct LiveDoor {
    std::string path;       // its console socket
    int node = 0;
    std::string user;       // the caller's name
    std::string state;      // chat, line-chat, page-ringing, page-prompt, shell, other
    int minutes_left = 0;
    bool sysop = false;     // a sysop is attached
};

// The console directory the tools use: --dir=DIR among the arguments (taken
// out of them), else the doors' default.
std::string tool_console_dir(int &argc, char **argv);

// A Unix stream socket connected to `path`; -1 when nobody listens there.
int connect_console(const std::string &path);

// Asks the door at `path` how it is; false when nobody answers (a stale
// socket, or no door).
bool ask_door(const std::string &path, LiveDoor &out);

// Every door that answers in `dir`, by node number. Stale sockets are skipped.
std::vector<LiveDoor> live_doors(const std::string &dir);

// "line-chat" as the sysop reads it: "line chat".
std::string state_words(const std::string &state);
