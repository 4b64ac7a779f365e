// The doors that listen in the console directories, as their sockets answer.
//
// A tool trusts a door by who runs it: a directory only as
// console_dir_trusted() allows (pc/console_dir.h), and a socket in it only
// when the process serving it (SO_PEERCRED, as connected) is the user the
// directory belongs to. Anything else is refused before a key or a screen
// byte passes, with the owner and the reason.
#pragma once
#include <sys/types.h>
#include <sys/un.h>

#include <string>
#include <vector>

#include "pc/console_wire.h"

struct LiveDoor {
    std::string path;       // its console socket
    int node = 0;
    std::string user;       // the caller's name (made fit to print)
    DoorState state = DoorState::Other;
    int minutes_left = 0;
    bool sysop = false;     // a sysop is attached
    uid_t owner = 0;        // the user it runs as
};

// Where a tool looks: --dir=DIR (that directory alone) or --user=NAME (the
// places that user's doors use) among the arguments, taken out of them;
// else the places this user's doors use.
struct ToolDirs {
    std::vector<std::string> dirs;
    bool named = false;     // --dir: a missing or refused directory is an error
};
// False with `error` set for a --user that names nobody.
bool tool_console_dirs(int &argc, char **argv, ToolDirs &out, std::string &error);
// The places in words, for "no door is running (in ...)".
std::string dirs_text(const ToolDirs &dirs);

// The directory part of a socket's path.
std::string parent_dir(const std::string &path);

// A Unix stream socket connected to `path` and served by `owner`; -1 with
// `error` set (nobody listens there, or someone else serves it); `stale`, if
// given, tells the first from the others.
int connect_trusted(const std::string &path, uid_t owner, std::string &error, bool *stale = nullptr);
// Its parts, for a tool that connects on its own (without waiting):
// the address of `path`, false with `error` set when it cannot be one;
// what a failed connect() (errno `err`) means, `stale` set as above; why
// the peer of a connected `fd` is not to be trusted, "" when it is `owner`.
bool console_socket_address(const std::string &path, sockaddr_un &addr, std::string &error);
std::string connect_failure(const std::string &path, int err, bool *stale = nullptr);
std::string peer_refusal(int fd, const std::string &path, uid_t owner);

// The door at `path` as its "state" message tells; false for a message
// that is none.
bool door_state(const wire::Fields &m, const std::string &path, uid_t owner, LiveDoor &out);

// Asks the door at `path` how it is; false when nobody answers (a stale
// socket, or no door) or the socket is refused (`error` says why).
bool ask_door(const std::string &path, uid_t owner, LiveDoor &out, std::string &error,
              bool *stale = nullptr);

// Every door that answers in the directories, by node number. Stale sockets
// are skipped; refused directories and sockets are named in `problems`.
std::vector<LiveDoor> live_doors(const ToolDirs &dirs, std::vector<std::string> &problems);

// A state as the sysop reads it: "line chat" for LineChat.
std::string state_words(DoorState state);
