// Where the doors' console sockets live by default, one per node:
// DIR/node<N>.sock with DIR = $QUORTELA_TMPDIR/quortela-<uid> (/tmp when the
// variable is unset or empty), the way tmux places its sockets. DIR belongs
// to the door's user and nobody else may enter it, unless a ConsoleGroup
// opens it (and the sockets) to that group.
#pragma once
#include <string>
#include <sys/types.h>

constexpr gid_t kNoConsoleGroup = static_cast<gid_t>(-1);

std::string console_dir();
std::string console_node_socket(const std::string &dir, int node);

// The group of a ConsoleGroup name (a number is taken as it stands). False
// with `error` set when there is no such group.
bool console_group_id(const std::string &name, gid_t &gid, std::string &error);

// Makes DIR (0700; 0750 and the group's with a group), or checks the one
// there: a real directory of this user that others cannot enter, and the
// group cannot write to. An own directory is given to the configured group;
// without one it must have no group access at all. False with `error` set.
bool console_dir_prepare(const std::string &dir, gid_t group, std::string &error);

// DIR for `quortela watch`, which may start before any door: made as a door
// without a ConsoleGroup makes it when it is missing. One there already may
// be open to a group, or be another user's (the BBS's, reached through its
// ConsoleGroup): the tool reads the sockets in it, so it only has to be a
// real directory in which nobody but its owner can put a socket. False with
// `error` set.
bool console_dir_watchable(const std::string &dir, std::string &error);
