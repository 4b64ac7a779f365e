/*
 * Runs the whole door in-process inside a temporary directory of its own. The constructor builds
 * the fakes and points the console at files there; the caller and config methods write the files
 * the door will find. run() then gives the fakes to the kit, calls door_main and turns the exit
 * exception into a return code. The harness keeps raw pointers to the fakes, so tests can still
 * reach them once the kit owns them.
 */
#include "tests/doubles/fake_clock.h"
#include "tests/support/door_harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "pc/pc.h"
#include "quortela/door.h"
#if defined(QUORTELA_HARNESS_CHECKS)
#include "tests/support/caller_model_check.h"
#endif

namespace {

// Unwinds from wherever the door ends up to the catch in run(), so the test process itself goes
// on.
[[noreturn]] void throw_exit(int code) { throw DoorExit{code}; }


// A DOOR.SYS of 52 lines for one caller (the layout of the fixture's file).
std::string door_sys(const CallerSetup &c) {
    const char *graphics = c.kind == CallerKind::Plain ? "NG" : c.kind == CallerKind::Rip ? "RIP" : "GR";
    // The time left appears twice, in seconds and then in minutes: 45 minutes gives "2700" and
    // "45". The format goes by line position, so an entry added or removed here shifts the meaning
    // of all that follow.
    std::vector<std::string> lines = {
        "COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", c.name, "Springfield, USA",
        "555-555-0100", "555-555-0100", "", "50", "42", "06/14/25",
        std::to_string(c.minutes * 60), std::to_string(c.minutes), graphics, "24", "N", "1,2,3",
        "1", "12/31/25", "7", "Z", "3", "9", "0", "9999", "07/04/80", "C:\\TESTBBS\\MAIN\\",
        "C:\\TESTBBS\\GEN\\", c.sysop, "Smitty", "02:00", "Y", "N", "Y", "7", "0", "06/01/25",
        "14:30", "20:15", "9999", "0", "120", "480", "Test account", "0", "12"};
    std::string out;
    for (const auto &l : lines) out += l + "\r\n";
    return out;
}

// DOOR32.SYS: the one standard file that tells ANSI, AVATAR and RIPscrip apart.
std::string door32_sys(const CallerSetup &c) {
    int emulation = c.kind == CallerKind::Plain    ? 0
                    : c.kind == CallerKind::Ansi   ? 1
                    : c.kind == CallerKind::Avatar ? 2
                                                   : 3;
    std::ostringstream out;
    out << "2\r\n3\r\n38400\r\nTestBBS 1.0\r\n7\r\n"
        << c.name << "\r\nSmitty\r\n50\r\n"
        << c.minutes << "\r\n"
        << emulation << "\r\n1\r\n";
    return out.str();
}

// Throws instead of returning -1, so a returned descriptor can be used unchecked. The 0644 mode
// matters only when flags hold O_CREAT.
int open_or_throw(const std::string &path, int flags) {
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) throw std::runtime_error("door harness: cannot open " + path);
    return fd;
}

}  // namespace

DoorHarness::DoorHarness(TimeOfDay tod) {
    kit_reset();
    door_reset();
    kit_set_exit_function(throw_exit);
    // A node number from the environment would win over the command line.
    unsetenv("TASK");

    // A writable array, because mkdtemp() replaces the X characters in place.
    char tmpl[] = "/tmp/quortela_door_XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("door harness: mkdtemp failed");
    dir_ = tmpl;
    // Saved before the change of directory, so that the destructor can go back.
    old_cwd_ = std::filesystem::current_path().string();
    std::filesystem::current_path(dir_);

    // The clock comes first because the other fakes are built on it and share its time. Each raw
    // pointer is taken while the harness still owns the object, as run() empties the unique_ptrs.
    own_clock_ = std::make_unique<FakeClock>(tod);
    clock_ = own_clock_.get();
    own_waiter_ = std::make_unique<FakeWaiter>(*clock_);
    waiter_ = own_waiter_.get();
    own_line_ = std::make_unique<ScriptedLine>(clock_);
    line_ = own_line_.get();
    // The caller's terminal answers the kit's question as a CP437 BBS
    // terminal does: the position only, at once. A test puts in its own
    // terminal, or a silent one (respond_with(nullptr)).
    line_->respond_with(ScriptedLine::cp437_terminal);
    own_console_ = std::make_unique<FakeConsole>(clock_);
    console_ = own_console_.get();
    own_speaker_ = std::make_unique<FakeSpeaker>(clock_);
    speaker_ = own_speaker_.get();

    // The name prompt reads and writes these instead of the process's stdio.
    write_file(".console_in", "");
    // The input file must exist by now: O_RDONLY does not create it, which is why an empty one is
    // written first.
    in_fd_ = open_or_throw(dir_ + "/.console_in", O_RDONLY);
    out_fd_ = open_or_throw(dir_ + "/.console_out", O_WRONLY | O_CREAT | O_TRUNC);
    pc_set_console_stdio(in_fd_, out_fd_);
}

// The order matters: the kit lets go of the fakes first, the console goes back to descriptors 0
// and 1 before the files behind it are closed, and the directory is left before it is removed. The
// error_code overloads keep a failed cleanup from throwing out of a destructor.
DoorHarness::~DoorHarness() {
    kit_reset();
    door_reset();
    pc_set_console_stdio(0, 1);
    if (in_fd_ >= 0) ::close(in_fd_);
    if (out_fd_ >= 0) ::close(out_fd_);
    std::error_code ec;
    std::filesystem::current_path(old_cwd_, ec);
    std::filesystem::remove_all(dir_, ec);
}

void DoorHarness::write_file(const std::string &name, const std::string &contents) {
    std::ofstream out(dir_ + "/" + name, std::ios::binary | std::ios::trunc);
    out << contents;
}

// A file that is missing or cannot be opened reads as an empty string, the same as an empty file.
std::string DoorHarness::read_file(const std::string &name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void DoorHarness::remote_caller(const CallerSetup &caller) {
    kind_ = caller.kind;
    give_line_ = true;
    if (caller.door_sys)
        write_file("DOOR.SYS", door_sys(caller));
    else
        write_file("DOOR32.SYS", door32_sys(caller));
    // Goes in front, so the sysop's name is the first line even when config_line() was called
    // earlier.
    config_.insert(config_.begin(), "SysopName " + caller.sysop);
    write_config();
}

void DoorHarness::config_line(const std::string &line) {
    config_.push_back(line);
    write_config();
}

// Writes the whole file anew from config_ each time, so a QUORTELA.CFG that a test wrote with
// write_file() is replaced.
void DoorHarness::write_config() const {
    std::string text;
    for (const auto &l : config_) text += l + "\r\n";
    std::ofstream out(dir_ + "/QUORTELA.CFG", std::ios::binary | std::ios::trunc);
    out << text;
}

void DoorHarness::console_input(const std::string &typed) {
    write_file(".console_in", typed);
    if (in_fd_ >= 0) ::close(in_fd_);
    // A new descriptor starts reading at the first byte, while the old one would keep its offset
    // from earlier reads.
    in_fd_ = open_or_throw(dir_ + "/.console_in", O_RDONLY);
    pc_set_console_stdio(in_fd_, out_fd_);
}

std::string DoorHarness::console_output() const { return read_file(".console_out"); }

int DoorHarness::run(const std::vector<std::string> &args) {
    // A harness serves one run, since the moved pointers are null afterwards. Without a remote
    // caller own_line_ stays here, so line() and sent() still work and show an untouched line.
    kit_use(give_line_ ? std::move(own_line_) : nullptr, std::move(own_console_),
            std::move(own_clock_), std::move(own_waiter_), std::move(own_speaker_));
    std::vector<std::string> storage;
    storage.push_back("quortela");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // Pointers are taken only once storage is complete, because a growing vector may move its
    // strings. One argument gives an argc of 2, and the closing null is not counted.
    for (auto &s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    int code;
    try {
        code = door_main(static_cast<int>(storage.size()), argv.data());
    } catch (const DoorExit &e) {
        code = e.code;
    }
    // A kit that went local has dropped the line it was given: what the
    // caller received is then nothing.
    if (give_line_ && kit.line.get() != line_) {
        // line_ would point at a destroyed object here, so an empty line takes its place and
        // sent() can still be called.
        spare_line_ = std::make_unique<ScriptedLine>(clock_);
        line_ = spare_line_.get();
    }
#if defined(QUORTELA_HARNESS_CHECKS)
    // What the kit holds as the caller's screen is what the caller sees.
    if (give_line_ && kit.line.get() == line_) {
        EXPECT_TRUE(caller_model_matches(line_->sent(), kind_, kit.caller, kit_caller_utf8()));
    }
#endif
    return code;
}

CallerScreen DoorHarness::caller_screen() const {
    CallerScreen::Mode mode = kind_ == CallerKind::Avatar  ? CallerScreen::Mode::Avatar
                              : kind_ == CallerKind::Plain ? CallerScreen::Mode::Plain
                                                           : CallerScreen::Mode::Ansi;
    // Decodes all the bytes afresh on each call, so the result is a snapshot that later output
    // does not change.
    CallerScreen s(mode);
    s.feed(line_->sent());
    return s;
}
