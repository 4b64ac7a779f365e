// Runs the built door (QUORTELA_BINARY) as a BBS would: a scratch directory
// with a drop file and QUORTELA.CFG, the caller on a pseudo-terminal or a
// socket, the sysop's console on a second pseudo-terminal or on the console
// socket. Everything waits with generous deadlines and gives up rather than
// hang; nothing here measures speed.
//
//   DoorRun run;
//   run.drop_file("DOOR.SYS", door_sys());
//   run.config({"InactivityTimeout 3"});
//   run.caller_on_stdio();
//   run.console_on_pty();
//   run.start({"-P" + run.dir().path()});
//   ASSERT_TRUE(run.wait([&] { return run.caller_screen().contains("Top : John Smith"); }));
//   run.console().send("\x1b");
//   EXPECT_EQ(run.wait_exit(), 10);
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/caller_screen.h"
#include "tests/support/other_user.h"
#include "tests/support/vterm_screen.h"

namespace e2e {

// How long any one wait may take before the test gives up on it.
constexpr int kPatienceMs = 10000;

// The door's binary and the fixtures directory. The build gives their paths
// to test files only; a test file that includes this header hands them on
// (below), so nothing here needs to be told.
void use_paths(const char *binary, const char *fixtures);
const std::string &binary_path();

// --- scratch files --------------------------------------------------------

// A fresh directory under /tmp (short, so paths fit the door's 59-character
// option buffers), removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    void write(const std::string &name, const std::string &bytes, bool executable = false) const;
    std::string read(const std::string &name) const;
    bool exists(const std::string &name) const;

private:
    std::string path_;
};

// The bytes of tests/fixtures/dropfiles/NAME.
std::string fixture(const std::string &name);

// Lines of a CR LF text file (the fixtures' form), without their ends.
std::vector<std::string> crlf_lines(const std::string &text);
// The same text with line `n` (from 1) replaced.
std::string with_line(const std::string &text, int n, const std::string &value);

// The fixture DOOR.SYS with the caller's port, minutes left (lines 18 and
// 19) and graphics changed.
std::string door_sys(const std::string &com = "COM1:", int minutes = 45,
                     const std::string &graphics = "GR");

// --- descriptors ----------------------------------------------------------

// A pseudo-terminal pair of 80x25. `before` is the slave's mode as made.
struct Pty {
    Pty();
    ~Pty();
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    int master = -1;
    int slave = -1;
    std::string slave_name;
    struct termios before = {};

    void close_slave();
    // The terminal's mode now (read through the master).
    struct termios mode() const;
};

// Mode flags and the VMIN/VTIME of two terminal modes equal.
::testing::AssertionResult same_mode(const struct termios &a, const struct termios &b);

// A connected socket pair: [0] stays with the test, [1] goes to the door.
std::pair<int, int> socket_pair(int buffer_bytes = 0);

// Collects what arrives on one descriptor; sends to it.
class Endpoint {
public:
    Endpoint() = default;
    explicit Endpoint(int fd);  // takes ownership
    ~Endpoint();
    Endpoint(const Endpoint &) = delete;
    Endpoint &operator=(const Endpoint &) = delete;

    int fd() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    // End of file or a hang-up seen on reading.
    bool ended() const { return ended_; }
    const std::string &received() const { return received_; }
    // Reads what is there now; true when bytes came.
    bool drain();
    // Writes everything (waits while the other side is full); false when
    // the descriptor is closed, broken or stays full for kPatienceMs.
    bool send(std::string_view bytes);
    // Takes in what is there, then closes.
    void close();
    // Another descriptor (owned) in place of this one, nothing received yet.
    void reset(int fd);

private:
    int fd_ = -1;
    bool ended_ = false;
    std::string received_;
};

// A Unix stream socket connected to `path`, -1 when nobody listens there.
int connect_unix(const std::string &path);

// A shell command's standard output, with `status` its exit status (-1 when
// it did not exit); standard error goes to the file `err` when given, else
// with standard output. Standard input is /dev/null.
std::string shell(const std::string &cmd, int &status, const std::string &err = "");

// True during the last minute of the day, when paging hours "0:00 23:59"
// do not allow paging.
bool last_minute_of_day();

// Waits on several endpoints at once, up to `ms`; reads what came.
void pump(const std::vector<Endpoint *> &endpoints, int ms);

// Telnet commands and sub-negotiations stripped, IAC IAC as one 0xFF.
std::string telnet_data(std::string_view raw);

// --- the door process -----------------------------------------------------

struct Launch {
    std::vector<std::string> args;                  // after argv[0]
    std::vector<std::pair<int, int>> fds;           // child's fd <- the test's fd
    std::vector<std::pair<std::string, std::string>> env;  // set (empty value: unset)
    std::string cwd;
    std::string stderr_path;                        // empty: /dev/null
    const other_user::Account *as = nullptr;        // run as this user (the test is root)
    int max_files = 0;                              // RLIMIT_NOFILE of the child; 0: as it is
};

// The door in a new session without a controlling terminal; descriptors not
// named in `fds` are closed (0 and 1 are /dev/null when not named). Killed
// and reaped on destruction if still running.
class DoorProcess {
public:
    DoorProcess() = default;
    ~DoorProcess();
    DoorProcess(const DoorProcess &) = delete;
    DoorProcess &operator=(const DoorProcess &) = delete;

    bool start(const Launch &launch);
    pid_t pid() const { return pid_; }
    // True once the process has ended (reaped); status() then tells how.
    bool ended();
    // Exit status, 1000 + signal number when killed, -1 while running.
    int status() const { return status_; }
    void signal(int sig);
    void kill_now();

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// --- a whole call ---------------------------------------------------------

// A scratch directory, a drop file, QUORTELA.CFG, the caller's line and the
// console, and the door started over them.
class DoorRun {
public:
    DoorRun();
    ~DoorRun();
    DoorRun(const DoorRun &) = delete;
    DoorRun &operator=(const DoorRun &) = delete;

    TempDir &dir() { return dir_; }
    void drop_file(const std::string &name, const std::string &bytes);
    // QUORTELA.CFG: "SysopName Jane Doe" and "Speaker none" (no test rings
    // the machine's speaker), then these lines.
    void config(const std::vector<std::string> &lines = {});
    std::string config_path() const { return dir_.file("QUORTELA.CFG"); }
    void env(const std::string &name, const std::string &value) { env_.push_back({name, value}); }
    // The door runs as this user (a root test): the scratch directory is
    // given to it at start().
    void run_as(const other_user::Account &who) { as_ = &who; }

    // The caller, chosen before start():
    void caller_on_stdio();                       // a pty as standard input and output
    // Standard error on the caller's pty too, as a BBS that runs doors on
    // standard input and output leaves it (with caller_on_stdio()).
    void stderr_on_caller() { stderr_on_caller_ = true; }
    // A socket pair whose door end the door inherits as `child_fd`; small
    // buffers make a slow reader quick to fill.
    void caller_on_socket(int child_fd, int buffer_bytes = 0);
    // --line=listen:0; start() connects to the port the door reports.
    void caller_by_listen();
    // --line=tcp:127.0.0.1:PORT (raw, as a BBS hands over a TCP port) with
    // `suffix` after it (",telnet"); the test listens, start() accepts.
    void caller_by_connect(const std::string &suffix = "");
    // The console, chosen before start():
    void console_on_pty();                        // --console=/dev/pts/N
    void console_on_socket();                     // --console=socket:DIR/console.sock
    void limit_open_files(int n) { max_files_ = n; }  // the door's RLIMIT_NOFILE
    void console_as_configured() { console_kind_ = ConsoleKind::Configured; }  // no --console
    // The door's three standard streams on a pseudo-terminal of their own
    // (with a caller not on stdio), as ENiGMA½ starts every door. With
    // `read` the test reads it as the sysop's terminal (console(),
    // console_screen()); otherwise nobody reads it.
    void std_streams_on_pty(bool read);
    Pty *std_pty() { return std_pty_.get(); }
    std::string console_socket_path() const { return dir_.file("console.sock"); }

    // Starts the door with the options that the choices above need
    // (-C<config>, --line, --console) after `args`. False when the door
    // could not be started or the listening caller not connected.
    bool start(const std::vector<std::string> &args);

    Endpoint &caller() { return caller_; }
    Endpoint &console() { return console_; }
    Pty *caller_pty() { return caller_pty_.get(); }
    Pty *console_pty() { return console_pty_.get(); }
    DoorProcess &process() { return process_; }

    // What the caller's terminal shows (telnet stripped on sockets).
    CallerScreen caller_screen(CallerScreen::Mode mode = CallerScreen::Mode::Ansi) const;
    // The caller's bytes, telnet stripped on sockets.
    std::string caller_text() const;
#if defined(QUORTELA_HAVE_VTERM)
    // What the sysop's terminal shows; on the console socket, since the
    // current attach.
    const VtermScreen &console_screen();
#endif
    // Sysop attaches to the console socket (console_socket_path() when
    // `path` is empty; a previous attach is dropped first); false when the
    // socket is not there in time.
    bool attach_console(const std::string &path = "");

    // While paused, waits read nothing from the caller's side (a caller
    // who stops reading).
    void pause_caller(bool paused) { caller_paused_ = paused; }

    // Pumps caller and console until `ok`, the door's end (with nothing more
    // to read) or kPatienceMs.
    bool wait(const std::function<bool()> &ok, int ms = kPatienceMs);
    // Pumps until the door ends: its status, -1 when it did not end in time.
    int wait_exit(int ms = kPatienceMs);
    // The same, but the caller is read every `every_ms` and only while the
    // door runs: what the door left unread when it ended is never read, as
    // by a BBS that redraws its screen the moment the door is gone.
    int wait_exit_reading_while_running(int every_ms = 20, int ms = kPatienceMs);

    std::string stderr_text() const;
    // The door's standard error, the caller's screen and the console's,
    // for failure messages.
    std::string diagnostics();

private:
    enum class CallerKind { None, Stdio, Socket, Listen, Connect };
    enum class ConsoleKind { None, Pty, Socket, Configured };

    bool connect_listener();
    std::string caller_model_path() const;
    void check_caller_model();
    bool accept_connect();
    int listen_fd_ = -1;
    std::string connect_suffix_;

    TempDir dir_;
    std::vector<std::pair<std::string, std::string>> env_;
    CallerKind caller_kind_ = CallerKind::None;
    ConsoleKind console_kind_ = ConsoleKind::None;
    int max_files_ = 0;
    std::unique_ptr<Pty> caller_pty_, console_pty_, std_pty_;
    bool std_pty_read_ = false;
    int door_socket_ = -1, door_socket_fd_ = -1;
    bool caller_paused_ = false;
    bool stderr_on_caller_ = false;
    Endpoint caller_, console_;
    DoorProcess process_;
    const other_user::Account *as_ = nullptr;
#if defined(QUORTELA_HAVE_VTERM)
    std::unique_ptr<VtermScreen> console_screen_;
    size_t console_fed_ = 0;
#endif
};

// One of the sysop's tools (`quortela attach`, `nodes`, `watch`) on a
// pseudo-terminal of its own, as a sysop runs it from an ssh session; its
// console directory under `tmpdir` (QUORTELA_TMPDIR).
class ToolRun {
public:
    ToolRun();
    ~ToolRun();
    ToolRun(const ToolRun &) = delete;
    ToolRun &operator=(const ToolRun &) = delete;

    // `output`, when given, is the tool's standard output instead of the terminal.
    bool start(const std::vector<std::string> &args, const std::string &tmpdir,
               const std::vector<std::pair<std::string, std::string>> &env = {}, int output = -1);
    // The tool runs as this user (a root test); chosen before start().
    void run_as(const other_user::Account &who) { as_ = &who; }
    // The terminal's size as the tool sees it (and a SIGWINCH for it), and
    // as screen() shows it from then on.
    void resize(int columns, int rows);
    Endpoint &terminal() { return terminal_; }
    Pty &pty() { return pty_; }
    DoorProcess &process() { return process_; }
    const std::string &output() const { return terminal_.received(); }
#if defined(QUORTELA_HAVE_VTERM)
    // What the sysop's terminal shows.
    const VtermScreen &screen();
#endif
    // Pumps the terminal (and `others`) until `ok` or kPatienceMs.
    bool wait(const std::function<bool()> &ok, const std::vector<Endpoint *> &others = {});
    int wait_exit();

private:
    Pty pty_;
    Endpoint terminal_;
    DoorProcess process_;
    const other_user::Account *as_ = nullptr;
#if defined(QUORTELA_HAVE_VTERM)
    std::unique_ptr<VtermScreen> screen_;
    size_t fed_ = 0;
#endif
    int columns_ = 80, rows_ = 25;
};

}  // namespace e2e

#if defined(QUORTELA_BINARY) && defined(QUORTELA_FIXTURES)
namespace {
const struct ProcHarnessPaths {
    ProcHarnessPaths() { e2e::use_paths(QUORTELA_BINARY, QUORTELA_FIXTURES); }
} proc_harness_paths;
}  // namespace
#endif
