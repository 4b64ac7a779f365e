/*
 * Turns the --line value, the configuration and the drop file into one Line, in two stages:
 * line_plan settles the kind of line and its settings, then line_open builds the matching class
 * from them. line_plan_text words the same plan without opening anything. A --line value is
 * checked by line_choice_parse first, and line_plan relies on that check when it takes the
 * argument apart again. A null Line means local mode or a failure, told apart by the local flag
 * and the error text.
 */
#include "kit/line/open.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/line/fd_line.h"
#include "kit/line/serial_line.h"
#include "kit/line/stdio_line.h"
#include "kit/line/tcp_line.h"

namespace {

std::string lower(std::string s) {
    for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool is_socket(int fd) {
    struct stat st;
    // A negative handle or a closed descriptor counts as no socket, so a stale handle in the drop
    // file leads to the next choice instead of an error.
    return fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool parse_int(const std::string &s, int &out) {
    // Nine digits at most keep atoi in range (999999999 fits a 32-bit int). Signs, spaces and an
    // empty string are refused, and `out` keeps its value on failure.
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    out = std::atoi(s.c_str());
    return true;
}

// "/dev/ttyS%d" with the port number put in.
std::string device_name(const std::string &pattern, int port) { return with_number(pattern, port); }

// The 0-based port: the drop file's COM number less one (COM1 is ttyS0),
// else the port the configuration or a custom drop file set.
int serial_port_number(const DropInfo &drop) {
    return drop.com_port >= 1 ? drop.com_port - 1 : drop.port;
}

// "host:port", "[v6 address]:port"; `host` empty when only a port is given.
bool split_host_port(const std::string &s, std::string &host, std::string &port) {
    // The last colon splits, so a v6 address keeps its own: "[::1]:23" gives host "[::1]" and port
    // "23".
    size_t colon = s.rfind(':');
    if (colon == std::string::npos) {
        host.clear();
        port = s;
    } else {
        host = s.substr(0, colon);
        port = s.substr(colon + 1);
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    int n = 0;
    // The port stays text for the lookup; `n` serves the range test alone. Port 0 passes, which
    // lets a listening line take a free port.
    return parse_int(port, n) && n <= 65535;
}

std::unique_ptr<Line> open_serial(const std::string &device, uint32_t baud, FdLineOptions fo,
                                  std::string &error) {
    return SerialLine::open(device, baud, fo, error);
}

}  // namespace

bool line_plan(const KitOptions &options, const DropInfo &drop, LinePlan &plan, std::string &error) {
    plan = LinePlan{};
    error.clear();
    plan.utf8 = iequals(options.charset, "utf8") || iequals(options.charset, "utf-8");

    if (options.line_spec.empty()) {
        // Without --line the first match wins: socket, local, serial device, stdio. A handle that
        // is no open socket falls through to the tests below.
        if (drop.door32_comm_type == 2 && is_socket(drop.door32_handle)) {
            plan.kind = LinePlan::Fd;
            plan.fd = drop.door32_handle;
            plan.telnet = true;
            plan.why = "the DOOR32.SYS names this socket";
            return true;
        }
        if (drop.says_local) {
            plan.kind = LinePlan::Local;
            plan.why = "the drop file says local";
            return true;
        }
        if (!options.serial_device.empty()) {
            plan.kind = LinePlan::Serial;
            plan.device = device_name(options.serial_device, serial_port_number(drop));
            plan.why = "SerialDevice in the configuration";
            return true;
        }
        plan.kind = LinePlan::Stdio;
        plan.why = "no --line, no SerialDevice and no socket in the drop file";
        return true;
    }

    LineChoice lc;
    if (!line_choice_parse(options.line_spec, lc, error)) return false;
    const std::string &mode = lc.mode, &arg = lc.arg;
    int telnet = lc.telnet;
    plan.why = "--line=" + options.line_spec;

    if (mode == "local") {
        plan.kind = LinePlan::Local;
    } else if (mode == "stdio") {
        plan.kind = LinePlan::Stdio;
        // telnet is -1 without a suffix, so comparing with 1 leaves this mode raw unless ",telnet"
        // was given.
        plan.telnet = telnet == 1;
    } else if (mode == "fd") {
        plan.kind = LinePlan::Fd;
        parse_int(arg, plan.fd);
        // F_GETFD only reads the descriptor's flags: it fails on a closed number and changes
        // nothing on an open one.
        if (fcntl(plan.fd, F_GETFD) < 0) {
            error = "No open descriptor for --line=" + options.line_spec;
            return false;
        }
        // With no suffix the descriptor decides: a socket gets telnet, a pipe or terminal is raw.
        // A suffix overrides this either way.
        plan.telnet = telnet < 0 ? is_socket(plan.fd) : telnet == 1;
    } else if (mode == "serial") {
        plan.kind = LinePlan::Serial;
        plan.device = !arg.empty() ? arg : device_name(options.serial_device, serial_port_number(drop));
        if (plan.device.empty()) {
            error = "No serial device given for --line=serial";
            return false;
        }
        plan.telnet = telnet == 1;
    } else {
        // tcp or listen: line_choice_parse knows no other mode.
        plan.kind = mode == "tcp" ? LinePlan::Tcp : LinePlan::Listen;
        // The same argument passed this split in line_choice_parse, so it succeeds here too.
        // "listen:2323" leaves the host empty.
        split_host_port(arg, plan.host, plan.port);
        // A BBS that hands the door a TCP port speaks telnet to the caller
        // itself and passes the caller's bytes through as they are; a caller
        // who reaches a listening door directly speaks telnet to it.
        plan.telnet = mode == "tcp" ? telnet == 1 : telnet != 0;
    }
    return true;
}

std::string line_plan_text(const LinePlan &plan) {
    std::string t;
    switch (plan.kind) {
    case LinePlan::Local: return "none: local mode (" + plan.why + ")";
    case LinePlan::Stdio: t = "standard input and output"; break;
    case LinePlan::Fd: t = "descriptor " + std::to_string(plan.fd); break;
    case LinePlan::Serial: t = "serial port " + plan.device; break;
    case LinePlan::Tcp: t = "TCP connection to " + plan.host + " port " + plan.port; break;
    case LinePlan::Listen:
        t = "one telnet caller on " + (plan.host.empty() ? std::string("127.0.0.1") : plan.host) +
            " port " + plan.port;
        break;
    }
    t += plan.telnet ? ", telnet" : ", raw";
    if (plan.utf8) t += ", UTF-8";
    return t + " (" + plan.why + ")";
}

std::unique_ptr<Line> line_open(const KitOptions &options, const DropInfo &drop, bool &local,
                                std::string &error, const std::function<void()> &before_waiting) {
    // Cleared first, so that a null return with `local` false means a failure; line_plan likewise
    // empties `error`.
    local = false;
    LinePlan plan;
    if (!line_plan(options, drop, plan, error)) return nullptr;
    // own_fds is not set here: the serial and TCP openers set it once they hold a descriptor of
    // their own.
    FdLineOptions fo;
    fo.utf8 = plan.utf8;
    fo.telnet = plan.telnet;
    switch (plan.kind) {
    case LinePlan::Local: local = true; return nullptr;
    case LinePlan::Stdio: return std::make_unique<StdioLine>(fo);
    case LinePlan::Fd: return std::make_unique<FdLine>(plan.fd, plan.fd, fo);
    case LinePlan::Serial: return open_serial(plan.device, drop.baud, fo, error);
    case LinePlan::Tcp: return TcpLine::connect(plan.host, plan.port, fo, error);
    case LinePlan::Listen: {
        std::string shown = plan.host.empty() ? "127.0.0.1" : plan.host;
        return TcpLine::accept_one(
            plan.host, plan.port, fo,
            [&shown, &before_waiting](int p) {
                // An empty std::function throws when called, hence the test. `p` is the port
                // really bound, which differs from plan.port when that is "0".
                if (before_waiting) before_waiting();
                std::fprintf(stderr, "Waiting for a telnet caller on %s port %d...\n",
                             shown.c_str(), p);
            },
            error);
    }
    }
    return nullptr;
}

// Takes the suffix off the end first, then splits mode from argument: "TCP:[::1]:23,telnet" gives
// telnet 1, mode "tcp" and arg "[::1]:23". On failure `out` may be partly filled.
bool line_choice_parse(const std::string &given, LineChoice &out, std::string &error) {
    out = LineChoice{};
    std::string choice = given;
    // Whatever follows the last comma must be a known option, so a device path with a comma in it
    // needs an explicit ",raw" or ",telnet" after it.
    size_t comma = choice.rfind(',');
    if (comma != std::string::npos) {
        std::string_view flag = std::string_view(choice).substr(comma + 1);
        if (iequals(flag, "raw")) out.telnet = 0;
        else if (iequals(flag, "telnet")) out.telnet = 1;
        else {
            error = "unknown line option \"," + choice.substr(comma + 1) + "\" (,raw or ,telnet)";
            return false;
        }
        choice.erase(comma);
    }
    // The first colon ends the mode, and later ones belong to the argument. Without a colon,
    // substr up to npos takes the whole string.
    size_t colon = choice.find(':');
    out.mode = lower(choice.substr(0, colon));
    out.arg = colon == std::string::npos ? "" : choice.substr(colon + 1);
    const std::string &mode = out.mode, &arg = out.arg;
    int n = 0;
    std::string host, port;
    // With an argument, as in "stdio:1", these two fall through to the unknown-line error at the
    // end.
    if ((mode == "local" || mode == "stdio") && arg.empty()) return true;
    if (mode == "serial") return true;   // no device: the configured SerialDevice
    if (mode == "fd") {
        if (parse_int(arg, n)) return true;
        error = "expected --line=fd:N, got --line=" + given;
        return false;
    }
    if (mode == "tcp" || mode == "listen") {
        // Listening can do without a host, connecting cannot: "listen:2323" passes and "tcp:2323"
        // is refused.
        if (split_host_port(arg, host, port) && (mode == "listen" || !host.empty())) return true;
        error = "expected --line=" + mode + (mode == "tcp" ? ":HOST:PORT" : ":[ADDRESS:]PORT") +
                ", got --line=" + given;
        return false;
    }
    error = "unknown line --line=" + given +
            " (stdio, fd:N, serial:DEVICE, tcp:HOST:PORT, listen:[ADDR:]PORT or local)";
    return false;
}

// The defaults described here restate the tests in line_plan and line_choice_parse by hand, so a
// change there has to be made here too.
const char *line_usage() {
    return "  --line=MODE        the caller's line:\n"
           "                       stdio               standard input and output (a\n"
           "                                           terminal goes into raw mode)\n"
           "                       fd:N                an inherited descriptor, such as\n"
           "                                           the BBS's socket\n"
           "                       serial:DEVICE       a serial port: 8N1, RTS/CTS, the\n"
           "                                           call's rate, DCD as carrier\n"
           "                       tcp:HOST:PORT       connect back to the BBS (which\n"
           "                                           speaks telnet to the caller)\n"
           "                       listen:[ADDR:]PORT  wait for one telnet caller (on\n"
           "                                           127.0.0.1 unless ADDR is given)\n"
           "                       local               no caller: local mode\n"
           "                     fd (a socket) and listen speak telnet, as does a\n"
           "                     DOOR32.SYS socket; stdio, serial and tcp are raw.\n"
           "                     \",raw\" after the mode turns telnet off, \",telnet\" turns\n"
           "                     it on\n"
           "                     default: a DOOR32.SYS of comm type 2 whose handle is an\n"
           "                     open socket gives that socket; a drop file that says\n"
           "                     local (COM0, a custom drop file's port 255) gives local\n"
           "                     mode; a configured SerialDevice gives that port (a %d in\n"
           "                     it is the drop file's COM number less one: COM1 is\n"
           "                     /dev/ttyS0); otherwise stdio. DOOR32.SYS comm type 0 is\n"
           "                     not taken as local: BBSes write it for doors on standard\n"
           "                     input and output\n";
}

void line_emergency_restore() { line_emergency_restore_all(); }
