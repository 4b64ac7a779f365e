// The kit's Linux options beyond the control record, and what start-up
// knows about the caller's connection: all that the line and the drop-file
// rooms are given by the rest of the kit, with the two rules for the words
// and paths in them.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Keywords, option words and the drop files' words and file names compare
// with ASCII letters of either case alike.
bool iequals(std::string_view a, std::string_view b);

// A path in the options with each "%d" replaced by `number` (the node, the
// port) and "%%" by one percent sign; nothing else is taken: the path is the
// sysop's text, never a format.
std::string with_number(std::string_view pattern, long number);

// Command line and configuration keywords.
struct KitOptions {
    std::string line_spec;      // --line=... ("" = choose)
    std::string console_spec;   // --console=... ("" = choose)
    std::string console_socket; // ConsoleSocket: where the node's socket is (may hold %d)
    std::string charset;        // "auto" ("" too: the default), "cp437" or "utf8"
    std::string serial_device;  // configured serial device (may hold %d)
    std::string speaker;        // forced speaker backend ("" = first that works)
    std::string page_notify;    // command run when the page starts ringing
    std::string chat_log;       // chat transcript file (may hold %d); "" = none
    std::string console_group;  // group the console sockets are opened to
    bool console_group_shell = false;  // its members may run the sysop's shell (Alt-J)
};

// What the drop file (or the configuration) said about the caller's
// connection, for choosing the line.
struct DropInfo {
    std::string path;           // the file read ("" none)
    int door32_comm_type = -1;  // DOOR32.SYS line 1, -1 not read
    int door32_handle = -1;     // DOOR32.SYS line 2
    bool says_local = false;    // a DOS-era file says COM0 / local
    int com_port = -1;          // COM number as written (1 = COM1), -1 unknown
    int node = -1;              // node number the file names, -1 none (od_node is left alone)
    int port = 0;               // 0-based port the configuration set, when the file names none
    uint32_t baud = 0;          // rate to drive a serial port at
};
