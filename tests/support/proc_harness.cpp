/*
 * Runs the door program as a child process and plays the people at its other ends: the caller, the
 * console and a tool on a terminal. DoorRun first gathers files, settings and the kinds of line
 * and console; start() turns them into arguments, environment and a descriptor map, with which
 * DoorProcess forks and execs. Endpoint objects then collect the bytes that arrive, and the wait
 * functions keep pumping them while they test a condition, since a child whose output is not read
 * can block. After the exit, wait_exit() compares the door's model of the caller's screen with
 * what the received bytes draw.
 */
#include "tests/support/proc_harness.h"
#include "term/screen.h"
#include "tests/support/caller_model_check.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Function statics: the test files set these during static start-up, in
// an order against this file's globals that nobody fixes.
std::string &binary_store() {
    static std::string path;
    return path;
}
std::string &fixtures_store() {
    static std::string path;
    return path;
}

Clock::time_point deadline_after(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// Never negative, so the result can go straight to poll(), where a negative time means waiting for
// ever.
int ms_left(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

std::string read_whole(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// Until this has run the binary's path is empty, and DoorRun and ToolRun refuse to start.
void use_paths(const char *binary, const char *fixtures) {
    binary_store() = binary;
    fixtures_store() = fixtures;
}

const std::string &binary_path() { return binary_store(); }

// --- scratch files --------------------------------------------------------

TempDir::TempDir() {
    // mkdtemp() writes the final name into this array, so it cannot be a literal. On failure path_
    // stays empty, which the destructor and DoorRun::start() check for.
    char name[] = "/tmp/qe2e.XXXXXX";
    if (mkdtemp(name)) path_ = name;
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string &name, const std::string &bytes, bool executable) const {
    std::string path = file(name);
    {
        // The inner block closes the stream, and so flushes it, before the mode is set and the
        // caller goes on; a program started next finds the whole file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    chmod(path.c_str(), executable ? 0755 : 0644);
}

std::string TempDir::read(const std::string &name) const { return read_whole(file(name)); }

bool TempDir::exists(const std::string &name) const {
    struct stat st;
    return stat(file(name).c_str(), &st) == 0;
}

std::string fixture(const std::string &name) {
    // A fixture that cannot be opened reads as an empty string, with no error raised.
    return read_whole(fixtures_store() + "/dropfiles/" + name);
}

// A final CRLF adds no empty line, but an empty line in the middle is kept: "a\r\n\r\nb" gives
// "a", "" and "b". A last line without CRLF counts too.
std::vector<std::string> crlf_lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// Lines count from 1, and an n outside the text replaces nothing. The result ends each line with
// CRLF, also a last one that had none.
std::string with_line(const std::string &text, int n, const std::string &value) {
    std::vector<std::string> lines = crlf_lines(text);
    if (n >= 1 && n <= static_cast<int>(lines.size())) lines[n - 1] = value;
    std::string out;
    for (const std::string &l : lines) out += l + "\r\n";
    return out;
}

std::string door_sys(const std::string &com, int minutes, const std::string &graphics) {
    std::string t = fixture("DOOR.SYS");
    t = with_line(t, 1, com);
    t = with_line(t, 18, std::to_string(minutes * 60));
    t = with_line(t, 19, std::to_string(minutes));
    t = with_line(t, 20, graphics);
    return t;
}

// --- descriptors ----------------------------------------------------------

Pty::Pty() {
    struct winsize ws = {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
        master = slave = -1;
        return;
    }
    // openpty() does not set close-on-exec. A program started elsewhere in the test would
    // otherwise inherit both sides, and a slave held open there would keep the master from seeing
    // the terminal's end.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    set_nonblocking(master);
    if (const char *name = ttyname(slave)) slave_name = name;
    tcgetattr(slave, &before);
}

Pty::~Pty() {
    close_slave();
    if (master >= 0) ::close(master);
}

void Pty::close_slave() {
    if (slave >= 0) ::close(slave);
    // The -1 makes a second call harmless; the destructor calls this again after DoorRun::start()
    // has.
    slave = -1;
}

struct termios Pty::mode() const {
    struct termios t = {};
    // Once the slave is closed the master is asked instead; on Linux it reports the same terminal
    // settings.
    tcgetattr(slave >= 0 ? slave : master, &t);
    return t;
}

::testing::AssertionResult same_mode(const struct termios &a, const struct termios &b) {
    // Of the control characters only VMIN and VTIME are compared, as they decide how a raw read
    // waits. A difference in the others still counts as the same mode.
    if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_lflag != b.c_lflag ||
        a.c_cflag != b.c_cflag || a.c_cc[VMIN] != b.c_cc[VMIN] || a.c_cc[VTIME] != b.c_cc[VTIME])
        return ::testing::AssertionFailure()
               << std::hex << "iflag " << a.c_iflag << "/" << b.c_iflag << " oflag " << a.c_oflag
               << "/" << b.c_oflag << " lflag " << a.c_lflag << "/" << b.c_lflag << " cflag "
               << a.c_cflag << "/" << b.c_cflag;
    return ::testing::AssertionSuccess();
}

// The first descriptor is the test's and does not block; the second is the door's and is left
// blocking. A small buffer_bytes lets the line fill up after little output, and 0 keeps the
// system's sizes. Failure gives -1 twice.
std::pair<int, int> socket_pair(int buffer_bytes) {
    int sv[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return {-1, -1};
    if (buffer_bytes > 0) {
        for (int fd : sv) {
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer_bytes, sizeof buffer_bytes);
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer_bytes, sizeof buffer_bytes);
        }
    }
    set_nonblocking(sv[0]);
    return {sv[0], sv[1]};
}

Endpoint::Endpoint(int fd) : fd_(fd) {
    if (fd_ >= 0) set_nonblocking(fd_);
}

Endpoint::~Endpoint() { close(); }

void Endpoint::reset(int fd) {
    // close() drains the old descriptor into received_, so the clearing has to come after it, or
    // old bytes would show up on the new line.
    close();
    fd_ = fd;
    ended_ = false;
    received_.clear();
    if (fd_ >= 0) set_nonblocking(fd_);
}

void Endpoint::close() {
    // What had reached it was received: a caller who hangs up has seen it.
    drain();
    if (fd_ >= 0) ::close(fd_);
    // received_ is kept, so what arrived can still be examined after the line is closed; reset()
    // is what empties it.
    fd_ = -1;
}

// Reads until the descriptor has nothing more, which ends only because the constructor and reset()
// made it non-blocking. Returns whether bytes came in; the end of the line is noted in ended_.
bool Endpoint::drain() {
    bool got_any = false;
    while (fd_ >= 0 && !ended_) {
        char buf[8192];
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            received_.append(buf, static_cast<size_t>(n));
            got_any = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        ended_ = true;  // end of file, or EIO once a terminal's other side is gone
    }
    return got_any;
}

bool Endpoint::send(std::string_view bytes) {
    auto deadline = deadline_after(kPatienceMs);
    while (!bytes.empty()) {
        if (fd_ < 0) return false;
        // MSG_NOSIGNAL turns a vanished peer into an error return where SIGPIPE would kill the
        // test. The flags work on sockets only, so a terminal answers ENOTSOCK and gets a plain
        // write().
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == ENOTSOCK) n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (ms_left(deadline) == 0) return false;
            pollfd p{fd_, POLLOUT, 0};
            // Waits in short steps so that the deadline is looked at again at least every 50 ms or
            // so while the other side does not read.
            poll(&p, 1, 50);
            continue;
        }
        return false;
    }
    return true;
}

int connect_unix(const std::string &path) {
    sockaddr_un addr{};
    // The path and its closing zero byte must both fit; a longer one is refused here, before the
    // copy below could overrun the array.
    if (path.size() >= sizeof addr.sun_path) return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

std::string shell(const std::string &cmd, int &status, const std::string &err) {
    // Without `err` the error output joins the returned text; otherwise it goes to that file,
    // whose name stands in single quotes and so must not contain one. Input from /dev/null lets a
    // command that reads see the end at once.
    std::string full = cmd + (err.empty() ? " 2>&1" : " 2>'" + err + "'") + " </dev/null";
    FILE *p = popen(full.c_str(), "r");
    std::string out;
    status = -1;
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = pclose(p);
    // -1 stands both for a command killed by a signal and for one that could not be started.
    status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

bool last_minute_of_day() {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return local.tm_hour == 23 && local.tm_min == 59;
}

void pump(const std::vector<Endpoint *> &endpoints, int ms) {
    std::vector<pollfd> fds;
    std::vector<Endpoint *> which;
    // Null, closed and ended endpoints are left out. An ended one would make poll() return at once
    // each time, and the waiting loops would spin. DoorRun::wait() passes null for a paused
    // caller.
    for (Endpoint *e : endpoints)
        if (e && e->open() && !e->ended()) {
            fds.push_back(pollfd{e->fd(), POLLIN, 0});
            which.push_back(e);
        }
    if (fds.empty()) {
        // Still sleeps when there is nothing to watch, so that a caller's loop does not run hot.
        poll(nullptr, 0, ms);
        return;
    }
    if (poll(fds.data(), fds.size(), ms) <= 0) return;
    for (size_t i = 0; i < fds.size(); ++i)
        if (fds[i].revents) which[i]->drain();
}

// Strips telnet commands and keeps the data: 255 251 1 65 255 255 gives 65 and a single 255, since
// a doubled 255 is a data byte. The state starts anew with each call, so the stream has to be
// passed whole, from its beginning.
std::string telnet_data(std::string_view raw) {
    constexpr uint8_t IAC = 255, SB = 250, SE = 240, WILL = 251, DONT = 254;
    enum { Data, Iac, Option, Sub, SubIac } state = Data;
    std::string out;
    for (char ch : raw) {
        uint8_t b = static_cast<uint8_t>(ch);
        switch (state) {
        case Data:
            if (b == IAC) state = Iac;
            else out += ch;
            break;
        case Iac:
            if (b == IAC) {
                out += ch;
                state = Data;
            } else if (b == SB) {
                // A subnegotiation is dropped up to its end mark, whatever its length.
                state = Sub;
            } else if (b >= WILL && b <= DONT) {
                // The values 251 to 254 are followed by one option byte, which the next state
                // swallows; other commands end right here.
                state = Option;
            } else {
                state = Data;
            }
            break;
        case Option: state = Data; break;
        case Sub: if (b == IAC) state = SubIac; break;
        // Only 255 240 ends a subnegotiation. A 255 followed by something else, such as a doubled
        // 255, is part of its contents.
        case SubIac: state = b == SE ? Data : Sub; break;
        }
    }
    return out;
}

// --- the door process -----------------------------------------------------

DoorProcess::~DoorProcess() { kill_now(); }

bool DoorProcess::start(const Launch &launch) {
    std::vector<std::string> argv_text;
    argv_text.push_back(binary_store());
    for (const std::string &a : launch.args) argv_text.push_back(a);
    std::vector<char *> argv;
    // The pointers are taken only after the last string is in, because a growing vector moves its
    // strings and would leave earlier pointers dangling.
    for (std::string &a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ > 0) {
        // -1 means no result yet; ended() relies on it to tell a reaped child from none.
        status_ = -1;
        return true;
    }

    // The child: a session of its own, exactly the descriptors asked for.
    setsid();
    std::vector<std::pair<int, int>> held;  // child fd, parked copy
    // Sources are first copied to 200 and above, since dup2() straight away could overwrite one
    // still needed: with 3 made from 7 and 7 made from 3, the first call would replace 3 before
    // the second had used it.
    for (auto [child_fd, parent_fd] : launch.fds) held.push_back({child_fd, fcntl(parent_fd, F_DUPFD_CLOEXEC, 200)});
    std::set<int> wanted;
    for (auto [child_fd, parked] : held) {
        // The parked copy closes on exec, but dup2() does not pass that flag on, so the child's
        // descriptor survives execv().
        dup2(parked, child_fd);
        wanted.insert(child_fd);
    }
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    // Streams nobody asked for go to /dev/null, so that the door cannot read or write the test
    // runner's own.
    for (int fd : {0, 1})
        if (!wanted.count(fd)) dup2(null_fd, fd);
    if (!wanted.count(2)) {
        // Opened before the switch of user further down, so that user needs no right to create the
        // file.
        int err = launch.stderr_path.empty()
                      ? null_fd
                      : open(launch.stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        dup2(err >= 0 ? err : null_fd, 2);
    }
    // Drops the parked copies and whatever else the test had open. An inherited copy of the line's
    // far end would keep the door from noticing that the caller hung up.
    for (int fd = 3; fd < 1024; ++fd)
        if (!wanted.count(fd)) ::close(fd);

    // Blocked and ignored signals stay so across execv(), so both are put back to normal here
    // whatever the test runner had set.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGHUP, SIGTERM, SIGINT, SIGPIPE}) ::signal(s, SIG_DFL);
    setenv("TERM", "xterm-256color", 1);
    setenv("COLORTERM", "truecolor", 1);
    unsetenv("TASK");
    // Applied after the settings above, so a test can replace them, TERM for example; an empty
    // value removes the variable.
    for (const auto &[name, value] : launch.env) {
        if (value.empty()) unsetenv(name.c_str());
        else setenv(name.c_str(), value.c_str(), 1);
    }
    // Has to wait until the descriptors are in place: under a limit of 200 or less the parked
    // copies could not be made.
    if (launch.max_files > 0) {
        struct rlimit files = {rlim_t(launch.max_files), rlim_t(launch.max_files)};
        if (setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(124);
    }
    // Comes after the steps that may need root. From here on the rights are the other user's, so
    // the working directory and the binary must be reachable for that user. The statuses 124 to
    // 127 tell which step failed.
    if (launch.as && !other_user::become(*launch.as)) _exit(125);
    if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
}

bool DoorProcess::ended() {
    // With no child left, any status but -1 means that one was reaped earlier, so repeated calls
    // keep answering true.
    if (pid_ <= 0) return status_ != -1;
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r != pid_) return false;
    pid_ = -1;
    // An exit with 3 gives 3, and a death by SIGKILL (9) gives 1009, so the two ranges cannot
    // meet.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
    return true;
}

void DoorProcess::signal(int sig) {
    // pid_ is -1 once the child is reaped, and kill() with -1 would signal every process it may
    // reach.
    if (pid_ > 0) ::kill(pid_, sig);
}

void DoorProcess::kill_now() {
    // A child already reaped keeps the status it ended with; only one still held is killed, and
    // then waited for so that no zombie stays.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = -1;
    status_ = 1000 + SIGKILL;
}

// --- a whole call ---------------------------------------------------------

DoorRun::DoorRun() = default;

DoorRun::~DoorRun() {
    // The door has to be gone before the members are destroyed, as it works in the scratch
    // directory they hold.
    process_.kill_now();
    if (door_socket_ >= 0) ::close(door_socket_);
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

void DoorRun::drop_file(const std::string &name, const std::string &bytes) { dir_.write(name, bytes); }

void DoorRun::config(const std::vector<std::string> &lines) {
    std::string text = "SysopName Jane Doe\r\nSpeaker none\r\n";
    for (const std::string &l : lines) text += l + "\r\n";
    dir_.write("QUORTELA.CFG", text);
}

void DoorRun::caller_on_stdio() {
    caller_kind_ = CallerKind::Stdio;
    caller_pty_ = std::make_unique<Pty>();
}

void DoorRun::caller_on_socket(int child_fd, int buffer_bytes) {
    caller_kind_ = CallerKind::Socket;
    auto [mine, theirs] = socket_pair(buffer_bytes);
    caller_.reset(mine);
    door_socket_ = theirs;
    door_socket_fd_ = child_fd;
}

void DoorRun::caller_by_listen() { caller_kind_ = CallerKind::Listen; }

void DoorRun::caller_by_connect(const std::string &suffix) {
    caller_kind_ = CallerKind::Connect;
    connect_suffix_ = suffix;
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address names no port, so the system picks a free one, which start() looks up. Listening
    // begins before the door runs, so its connection is queued even if it comes before
    // accept_connect() asks.
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listen_fd_, 1) != 0) {
        if (listen_fd_ >= 0) ::close(listen_fd_);
        // start() takes the -1 as a failed set-up and returns false.
        listen_fd_ = -1;
    }
}

void DoorRun::console_on_pty() {
    console_kind_ = ConsoleKind::Pty;
    console_pty_ = std::make_unique<Pty>();
}

void DoorRun::console_on_socket() { console_kind_ = ConsoleKind::Socket; }

void DoorRun::std_streams_on_pty(bool read) {
    std_pty_ = std::make_unique<Pty>();
    std_pty_read_ = read;
}

bool DoorRun::start(const std::vector<std::string> &args) {
    if (dir_.path().empty() || binary_path().empty()) return false;
    // A test that wrote its own configuration keeps it; otherwise the default lines are used.
    if (!dir_.exists("QUORTELA.CFG")) config();
    Launch l;
    l.args = args;
    l.args.push_back("-C" + config_path());
    l.cwd = dir_.path();
    l.stderr_path = dir_.file("stderr.txt");
    l.max_files = max_files_;
    l.env = env_;
    // Every door gets a console directory of its own: two doors of one node
    // on one directory would end each other.
    bool has_tmpdir = false;
    for (const auto &e : env_) has_tmpdir = has_tmpdir || e.first == "QUORTELA_TMPDIR";
    if (!has_tmpdir) l.env.push_back({"QUORTELA_TMPDIR", dir_.path()});
    // The door writes its model of the caller's screen there at exit.
    l.env.push_back({"QUORTELA_CALLER_SCREEN", caller_model_path()});
    if (as_) {
        // Another user's door reads and writes its drop file, configuration
        // and scratch files as that user.
        l.as = as_;
        std::error_code ignored;
        // Covers what exists at this moment, so drop files must be written before start().
        // lchown() changes a link itself and leaves its target alone.
        for (const auto &e : std::filesystem::recursive_directory_iterator(dir_.path(), ignored))
            if (lchown(e.path().c_str(), as_->uid, as_->gid) != 0) return false;
        if (chown(dir_.path().c_str(), as_->uid, as_->gid) != 0) return false;
        // The door opens this terminal by name and needs rights to it, unlike the descriptors it
        // is handed already open.
        if (console_pty_ && chown(console_pty_->slave_name.c_str(), as_->uid, as_->gid) != 0) return false;
    }
    switch (caller_kind_) {
    case CallerKind::Stdio:
        if (!caller_pty_ || caller_pty_->slave < 0) return false;
        l.fds.push_back({0, caller_pty_->slave});
        l.fds.push_back({1, caller_pty_->slave});
        // An entry for descriptor 2 takes the place of stderr_path, so stderr_text() has nothing
        // to show for such a run.
        if (stderr_on_caller_) l.fds.push_back({2, caller_pty_->slave});
        break;
    case CallerKind::Socket:
        if (door_socket_ < 0) return false;
        l.fds.push_back({door_socket_fd_, door_socket_});
        break;
    case CallerKind::Listen:
        l.args.push_back("--line=listen:0");
        break;
    case CallerKind::Connect: {
        if (listen_fd_ < 0) return false;
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        // Asks for the port the system chose; it arrives in network byte order, hence ntohs().
        getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&addr), &len);
        l.args.push_back("--line=tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) +
                         connect_suffix_);
        break;
    }
    case CallerKind::None:
        break;
    }
    if (std_pty_) {
        // A caller on stdio already claims descriptors 0 and 1, so the two set-ups cannot be
        // combined.
        if (std_pty_->slave < 0 || caller_kind_ == CallerKind::Stdio) return false;
        for (int fd = 0; fd <= 2; ++fd) l.fds.push_back({fd, std_pty_->slave});
    }
    switch (console_kind_) {
    case ConsoleKind::Pty:
        if (!console_pty_ || console_pty_->slave_name.empty()) return false;
        l.args.push_back("--console=" + console_pty_->slave_name);
        break;
    case ConsoleKind::Socket:
        l.args.push_back("--console=socket:" + console_socket_path());
        break;
    case ConsoleKind::None:
        l.args.push_back("--console=none");
        break;
    case ConsoleKind::Configured:
        break;
    }
    if (!process_.start(l)) return false;

    // The door holds its own copies now: the line ends when the door's ends do.
    if (caller_kind_ == CallerKind::Stdio) {
        caller_pty_->close_slave();
        // An Endpoint closes the descriptor it holds, so it gets a copy and the Pty keeps its own
        // master.
        int fd = dup(caller_pty_->master);
        caller_.reset(fd);
    }
    if (caller_kind_ == CallerKind::Socket) {
        ::close(door_socket_);
        door_socket_ = -1;
    }
    if (console_kind_ == ConsoleKind::Pty) {
        int fd = dup(console_pty_->master);
        console_.reset(fd);
    }
    if (std_pty_) {
        std_pty_->close_slave();
        // Without `read` nobody takes the output from this terminal, and it stays there unread.
        if (std_pty_read_) console_.reset(dup(std_pty_->master));
    }
    // These two lines can only be completed once the door runs, as they need it to report its port
    // or to connect.
    if (caller_kind_ == CallerKind::Listen) return connect_listener();
    if (caller_kind_ == CallerKind::Connect) return accept_connect();
    return true;
}

bool DoorRun::accept_connect() {
    pollfd p{listen_fd_, POLLIN, 0};
    // Takes one caller only; the listening socket is closed afterwards whether one came or not.
    int fd = poll(&p, 1, kPatienceMs) == 1 ? accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    ::close(listen_fd_);
    listen_fd_ = -1;
    if (fd < 0) return false;
    caller_.reset(fd);
    return true;
}

// The port in the door's "Waiting for a telnet caller on ADDRESS port N...".
static int reported_port(const std::string &text) {
    const std::string mark = " port ";
    size_t at = text.find(mark);
    if (at == std::string::npos) return -1;
    size_t digits = at + mark.size(), end = digits;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // The dots must follow the digits directly. The file is read while the door writes it, and a
    // half-written " port 49" must not pass for port 49 when 49152 is on its way.
    if (end == digits || text.compare(end, 3, "...") != 0) return -1;
    return std::stoi(text.substr(digits, end - digits));
}

bool DoorRun::connect_listener() {
    int port = -1;
    // The condition stores the port as it tests for it. The wait also ends, without a port, when
    // the door exits early.
    if (!wait([&] { return (port = reported_port(stderr_text())) > 0; })) return false;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    caller_.reset(fd);
    return true;
}

bool DoorRun::attach_console(const std::string &path) {
    console_.close();
    auto deadline = deadline_after(kPatienceMs);
    for (;;) {
        // The door makes its socket some time after it starts, so a failed connection is tried
        // again until the deadline passes or the door ends.
        int fd = connect_unix(path.empty() ? console_socket_path() : path);
        if (fd >= 0) {
            console_.reset(fd);
#if defined(QUORTELA_HAVE_VTERM)
            // reset() emptied the received bytes, so the screen and the count of bytes fed to it
            // must start over with them.
            console_screen_.reset();
            console_fed_ = 0;
#endif
            return true;
        }
        if (ms_left(deadline) == 0 || process_.ended()) return false;
        // Keeps reading the caller's line between tries; a door blocked on a full line might never
        // get to its console.
        pump({&caller_}, 50);
    }
}

bool DoorRun::wait(const std::function<bool()> &ok, int ms) {
    auto deadline = deadline_after(ms);
    for (;;) {
        // Tested before the door's end and the time are looked at, so a condition that already
        // holds succeeds even with ms at 0.
        if (ok()) return true;
        if (process_.ended()) {
            // Whatever the door wrote before it ended still counts.
            if (!caller_paused_) caller_.drain();
            console_.drain();
            return ok();
        }
        if (ms_left(deadline) == 0) return false;
        // A paused caller is passed as null and its bytes stay in the line, which can then fill
        // up. The 50 ms cap has the condition tested again without new bytes, as one may depend on
        // a file or on the door's end.
        pump({caller_paused_ ? nullptr : &caller_, &console_}, std::min(50, ms_left(deadline)));
    }
}

int DoorRun::wait_exit(int ms) {
    auto deadline = deadline_after(ms);
    while (!process_.ended()) {
        // On a timeout the door is left running and its screen model is not compared.
        if (ms_left(deadline) == 0) return -1;
        pump({&caller_, &console_}, 20);
    }
    // The last bytes may have come after the final pump. They must be in before the comparison,
    // which needs everything the caller was sent.
    caller_.drain();
    console_.drain();
    check_caller_model();
    return process_.status();
}

int DoorRun::wait_exit_reading_while_running(int every_ms, int ms) {
    auto deadline = deadline_after(ms);
    for (;;) {
        // The pause comes before each read, which makes a slow caller: the door's output piles up
        // in the line for every_ms at a time.
        usleep(static_cast<useconds_t>(every_ms) * 1000);
        console_.drain();
        // Leaves before the caller is read again, so what came in since the last round is not
        // collected here; nor is the screen model compared.
        if (process_.ended()) break;
        caller_.drain();
        if (ms_left(deadline) == 0) return -1;
    }
    return process_.status();
}

std::string DoorRun::caller_model_path() const { return dir_.file("caller-screen.txt"); }

// What the door held at exit as the caller's screen against what a terminal
// shows after every byte the caller received. A door that never reached its
// way out (a start-up error, a kill) wrote nothing.
void DoorRun::check_caller_model() {
    std::ifstream in(caller_model_path());
    std::string kind_word, charset;
    int row = 0, col = 0;
    if (!(in >> kind_word >> charset >> row >> col)) return;
    ::CallerKind kind = kind_word == "avatar" ? ::CallerKind::Avatar
                        : kind_word == "rip"  ? ::CallerKind::Rip
                        : kind_word == "plain" ? ::CallerKind::Plain
                                               : ::CallerKind::Ansi;
    Screen model;
    for (int r = 1; r <= Screen::kRows; ++r) {
        std::string cells;
        // ASSERT leaves only this function, which has to return void for it; wait_exit() still
        // goes on to return the status.
        ASSERT_TRUE(in >> cells) << "caller's screen file: row " << r << " missing";
        ASSERT_EQ(cells.size(), size_t(Screen::kCols) * 4) << "caller's screen file: row " << r;
        for (int c = 1; c <= Screen::kCols; ++c) {
            // Each cell is four hex digits, the high byte for Cell's first value and the low byte
            // for its second: "1F41" gives 0x1F and 0x41.
            unsigned v = unsigned(std::stoul(cells.substr(size_t(c - 1) * 4, 4), nullptr, 16));
            model.set(r, c, Cell{uint8_t(v >> 8), uint8_t(v & 0xFF)});
        }
    }
    model.set_cursor(row, col);
    EXPECT_TRUE(caller_model_matches(caller_text(), kind, model, charset == "utf8"));
}

std::string DoorRun::caller_text() const {
    // Stdio lines, and connected ones without the ",telnet" suffix, carry plain bytes. On the
    // others telnet commands are taken out first, or they would show up as text.
    bool raw = caller_kind_ == CallerKind::Stdio ||
               (caller_kind_ == CallerKind::Connect && connect_suffix_ != ",telnet");
    return raw ? caller_.received() : telnet_data(caller_.received());
}

CallerScreen DoorRun::caller_screen(CallerScreen::Mode mode) const {
    // Draws everything received from the start each time, so screens made in different modes do
    // not affect one another.
    CallerScreen s(mode);
    s.feed(caller_text());
    return s;
}

#if defined(QUORTELA_HAVE_VTERM)
const VtermScreen &DoorRun::console_screen() {
    if (!console_screen_) {
        console_screen_ = std::make_unique<VtermScreen>(VtermScreen::Input::Utf8);
        console_fed_ = 0;
    }
    const std::string &got = console_.received();
    // Feeds only the bytes that are new since the last call, so the terminal keeps its state and
    // nothing is drawn twice.
    if (got.size() > console_fed_) {
        console_screen_->feed(std::string_view(got).substr(console_fed_));
        console_fed_ = got.size();
    }
    return *console_screen_;
}
#endif

ToolRun::ToolRun() = default;

ToolRun::~ToolRun() { process_.kill_now(); }

bool ToolRun::start(const std::vector<std::string> &args, const std::string &tmpdir,
                    const std::vector<std::pair<std::string, std::string>> &env, int output) {
    if (pty_.slave < 0 || binary_path().empty()) return false;
    Launch l;
    l.args = args;
    // `output` can send the tool's standard output elsewhere, while its input and error output
    // stay on the terminal.
    l.fds = {{0, pty_.slave}, {1, output >= 0 ? output : pty_.slave}, {2, pty_.slave}};
    l.env = env;
    l.env.push_back({"QUORTELA_TMPDIR", tmpdir});
    l.as = as_;
    if (!process_.start(l)) return false;
    // The slave stays open here, so the master does not report an end when the tool exits; the
    // wait functions go by the process instead.
    terminal_.reset(dup(pty_.master));
    return true;
}

void ToolRun::resize(int columns, int rows) {
    struct winsize ws = {};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(pty_.master, TIOCSWINSZ, &ws);
#if defined(QUORTELA_HAVE_VTERM)
    // What came before the resize is shown at the size it was sent for.
    if (screen_) {
        terminal_.drain();
        // Called for its effect: it feeds the bytes just drained into the screen while that still
        // has the old size.
        screen();
        screen_->resize(rows, columns);
    }
#endif
    // Kept for a screen that is first made after the resize, which takes its size from here.
    columns_ = columns;
    rows_ = rows;
    process_.signal(SIGWINCH);  // the tool's terminal is not its controlling one
}

#if defined(QUORTELA_HAVE_VTERM)
const VtermScreen &ToolRun::screen() {
    if (!screen_) screen_ = std::make_unique<VtermScreen>(VtermScreen::Input::Utf8, rows_, columns_);
    const std::string &got = terminal_.received();
    if (got.size() > fed_) {
        screen_->feed(std::string_view(got).substr(fed_));
        fed_ = got.size();
    }
    return *screen_;
}
#endif

bool ToolRun::wait(const std::function<bool()> &ok, const std::vector<Endpoint *> &others) {
    auto deadline = deadline_after(kPatienceMs);
    std::vector<Endpoint *> all = others;
    // The other endpoints are read along with the terminal, so a program at their far end does not
    // stall while the test waits for the tool.
    all.push_back(&terminal_);
    for (;;) {
        if (ok()) return true;
        if (process_.ended()) {
            terminal_.drain();
            return ok();
        }
        if (ms_left(deadline) == 0) return false;
        pump(all, std::min(50, ms_left(deadline)));
    }
}

int ToolRun::wait_exit() {
    auto deadline = deadline_after(kPatienceMs);
    while (!process_.ended()) {
        // The tool is left running after a timeout, and the destructor kills it.
        if (ms_left(deadline) == 0) return -1;
        pump({&terminal_}, 20);
    }
    terminal_.drain();
    return process_.status();
}

// Reads the file anew each time, so a condition given to wait() sees what the door has written
// since.
std::string DoorRun::stderr_text() const { return dir_.read("stderr.txt"); }

std::string DoorRun::diagnostics() {
    std::string out = "--- door's stderr:\n" + stderr_text() + "\n--- caller's screen:\n";
    CallerScreen s = caller_screen();
    for (int r = 1; r <= 25; ++r) out += s.row_text(r) + "\n";
#if defined(QUORTELA_HAVE_VTERM)
    // The console is shown also after it was closed, as long as it had received something.
    if (console_.open() || !console_.received().empty())
        out += "--- console:\n" + console_screen().dump();
#endif
    return out;
}

}  // namespace e2e
