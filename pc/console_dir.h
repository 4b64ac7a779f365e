// Where the doors' console sockets live by default, one per node:
// DIR/node<N>.sock, the way tmux places its sockets. DIR is, in this order:
//   $QUORTELA_TMPDIR/quortela-<uid>   when QUORTELA_TMPDIR is set;
//   /run/quortela/quortela-<uid>      when the system made /run/quortela
//                                     (the Debian package does, at boot);
//   $XDG_RUNTIME_DIR/quortela         when the user has one and no
//                                     ConsoleGroup needs to get in;
//   /tmp/quortela-<uid>               else.
// The first three are places other users cannot take first. DIR belongs to
// the door's user, and nobody else may enter it unless a ConsoleGroup opens
// it (and the sockets) to that group.
//
// The sysop's tools trust a directory only when no other user could have
// made it or put anything into it: owned by the user whose doors it holds
// (the uid in a quortela-<uid> name, else its owner), a real directory, not
// writable by everybody. And they trust a socket in it only when the process
// serving it runs as that user (see sysop/live_doors.h).
#pragma once
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

constexpr gid_t kNoConsoleGroup = static_cast<gid_t>(-1);
constexpr uid_t kNoUser = static_cast<uid_t>(-1);

// The door's directory; `grouped`: a ConsoleGroup must reach it (the
// runtime directory is the user's alone).
std::string console_dir(bool grouped = false);
// Every place a door of `uid` may have put its directory, most likely
// first: what the tools look at.
std::vector<std::string> console_dirs_of(uid_t uid);
// DIR/node<N>.sock.
std::string console_node_socket(const std::string &dir, int node);
// A file name in a console directory that is a node's socket by its name:
// "node", something, ".sock" (what the tools look at there).
bool is_node_socket(std::string_view name);

// "user mallory (1002)", "user 1002" when the system has no name for it.
std::string user_words(uid_t uid);
// A user's or group's name, the number when it has none.
std::string user_name(uid_t uid);
std::string group_name(gid_t gid);
// This process is in the group (its own group or a supplementary one).
bool in_group(gid_t gid);

// Why this process may not enter DIR or connect to a socket there, in the
// words a tool prints: "permission denied: DIR belongs to bbs, group
// sysops; you are not in sysops".
std::string permission_denied(const std::string &path);

// The group of a ConsoleGroup name (a number is taken as it stands). False
// with `error` set when there is no such group.
bool console_group_id(const std::string &name, gid_t &gid, std::string &error);

// What the door does with a ConsoleGroup it is not in: keeps its console
// private. The warning with the fix ("add bbs to the group sysops ..."),
// "" when the door may give its directory to the group.
std::string console_group_problem(gid_t group, const std::string &group_text);

// Makes DIR (0700; 0750 and the group's with a group), or checks the one
// there: a real directory of this user that others cannot write to. An own
// directory is given the mode and group it should have. False with `error`
// naming what is wrong ("owned by user mallory (1002)", "permission
// denied").
bool console_dir_prepare(const std::string &dir, gid_t group, std::string &error);

// The same checks, changing nothing (`quortela check`). True when DIR is
// missing but could be made.
bool console_dir_usable(const std::string &dir, gid_t group, std::string &error);

// A door's warning when its console socket cannot be had: the reason, what
// the door does instead, the fix.
std::string headless_because(const std::string &why);

// What a door with this ConsoleGroup ("" none) would say of its default
// console directory, changing nothing (`quortela check`); `socket_only`: a
// ConsoleSocket of its own, only the group is looked at.
std::vector<std::string> console_dir_report(const std::string &group, bool socket_only);

// The tools' check of a console directory. `owner` gets the user whose
// doors it holds. False with `error` naming the owner and the reason;
// `missing` is set when there is no such directory (yet).
bool console_dir_trusted(const std::string &dir, uid_t &owner, std::string &error,
                         bool *missing = nullptr);
