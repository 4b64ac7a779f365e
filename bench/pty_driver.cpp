// Runs the built door against a caller on pseudo-terminals, next to a plain
// relay (cat on a raw pseudo-terminal) measured in the same run, and prints
// one table: start-up time to the first screen, keystroke-to-echo latency,
// bytes per typed key, CPU used while idle in the split-screen chat, the
// line-mode chat and at the continue prompt, and peak memory. Byte counts
// per chat event measured in process by bytes_bench come in through --bytes.
//
//   pty_driver --door=build-bench/quortela [--keys=300] [--idle=20]
//              [--starts=5] [--bytes=bytes.csv]
//
// Targets are marked met or not met; a missed target is reported, not
// fatal. The exit status is non-zero only when a measurement could not be
// made at all.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

int64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// What the driver is doing, on the same stream as the table.
void progress(const char *fmt, int n) {
    std::printf("pty_driver: ");
    std::printf(fmt, n);
    std::printf("...\n");
    std::fflush(stdout);
}

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "pty_driver: %s\n", what.c_str());
    std::exit(2);
}

// A program with a pseudo-terminal as its controlling terminal, standard
// input and output; the driver holds the master side, as the caller's modem.
class PtyChild {
public:
    PtyChild(const std::vector<std::string> &argv, const std::string &cwd, bool raw_slave) {
        struct winsize ws = {};
        ws.ws_row = 25;
        ws.ws_col = 80;
        int slave = -1;
        if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) fail("openpty failed");
        if (raw_slave) {
            // The relay does no terminal handling of its own: without this
            // the line discipline would echo before cat saw the key.
            termios t;
            tcgetattr(slave, &t);
            cfmakeraw(&t);
            tcsetattr(slave, TCSANOW, &t);
        }
        pid_ = fork();
        if (pid_ < 0) fail("fork failed");
        if (pid_ == 0) {
            close(master_);
            if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
            if (login_tty(slave) != 0) _exit(126);
            setenv("TERM", "ansi", 1);
            unsetenv("TASK");
            // A door's console directory beside its files, never another run's.
            if (!cwd.empty()) setenv("QUORTELA_TMPDIR", cwd.c_str(), 1);
            std::vector<char *> args;
            for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        close(slave);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyChild() { stop(); }
    PtyChild(const PtyChild &) = delete;
    PtyChild &operator=(const PtyChild &) = delete;

    pid_t pid() const { return pid_; }
    const std::string &output() const { return out_; }

    // Reads what is there, waiting up to `ms` for the first byte. False once
    // the terminal is closed.
    bool read_some(int ms) {
        pollfd p{master_, POLLIN, 0};
        int n = poll(&p, 1, ms);
        if (n <= 0) return true;
        char buf[8192];
        for (;;) {
            ssize_t got = read(master_, buf, sizeof buf);
            if (got > 0) {
                out_.append(buf, size_t(got));
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
            return false;
        }
    }

    bool wait_for(const std::string &text, int timeout_ms) {
        int64_t deadline = now_ns() + int64_t(timeout_ms) * 1000000;
        while (out_.find(text) == std::string::npos) {
            if (now_ns() > deadline || !read_some(50)) return out_.find(text) != std::string::npos;
        }
        return true;
    }

    // Reads until nothing has come for `quiet_ms`.
    void drain(int quiet_ms) {
        for (;;) {
            size_t before = out_.size();
            if (!read_some(quiet_ms) || out_.size() == before) return;
        }
    }

    void type(char c) {
        if (write(master_, &c, 1) != 1) fail("write to a pseudo-terminal failed");
    }

    // Types `c` and waits until it comes back; nanoseconds from the write to
    // the byte's arrival, -1 on time-out. `bytes` grows by what arrived.
    int64_t echo(char c, size_t &bytes, int timeout_ms = 5000) {
        size_t from = out_.size();
        int64_t t0 = now_ns();
        type(c);
        int64_t deadline = t0 + int64_t(timeout_ms) * 1000000;
        for (;;) {
            pollfd p{master_, POLLIN, 0};
            int64_t left = (deadline - now_ns()) / 1000000;
            if (left < 0) return -1;
            if (poll(&p, 1, int(left) + 1) > 0) {
                char buf[4096];
                ssize_t got = read(master_, buf, sizeof buf);
                int64_t t1 = now_ns();
                if (got > 0) {
                    out_.append(buf, size_t(got));
                    if (out_.find(c, from) != std::string::npos) {
                        bytes += out_.size() - from;
                        return t1 - t0;
                    }
                } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    return -1;
                }
            }
        }
    }

    // Ends the program: the line drops (as a lost carrier), then SIGTERM,
    // then SIGKILL for one that does not go.
    void stop() {
        if (master_ >= 0) {
            close(master_);
            master_ = -1;
        }
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            usleep(20000);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    std::string out_;
};

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// CPU time the process has used, in nanoseconds: the scheduler's own count
// where the kernel has one, else utime + stime (clock ticks) from stat.
int64_t cpu_ns(pid_t pid) {
    std::string sched = read_file("/proc/" + std::to_string(pid) + "/schedstat");
    if (!sched.empty()) return std::strtoll(sched.c_str(), nullptr, 10);
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return -1;
    std::istringstream fields(stat.substr(paren + 2));
    std::string f;
    long long utime = 0, stime = 0;
    // Fields after the name: state is field 3, utime 14, stime 15.
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::atoll(f.c_str());
        if (i == 15) stime = std::atoll(f.c_str());
    }
    return (utime + stime) * (1000000000LL / sysconf(_SC_CLK_TCK));
}

// Peak resident memory in KiB (VmHWM), -1 when unknown.
long vm_hwm_kib(pid_t pid) {
    std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// A temporary BBS node directory with a DOOR.SYS for one caller and the
// door's configuration file.
class NodeDir {
public:
    explicit NodeDir(bool ansi) {
        char tmpl[] = "/tmp/quortela_bench_XXXXXX";
        if (!mkdtemp(tmpl)) fail("mkdtemp failed");
        dir_ = tmpl;
        const char *lines[] = {
            "COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "John Smith",
            "Springfield, USA", "555-555-0100", "555-555-0100", "", "50", "42", "06/14/25",
            "5400", "90", ansi ? "GR" : "NG", "24", "N", "1,2,3", "1", "12/31/25", "7", "Z", "3",
            "9", "0", "9999", "07/04/80", "C:\\BBS\\MAIN\\", "C:\\BBS\\GEN\\", "Jane Doe",
            "Smitty", "02:00", "Y", "N", "Y", "7", "0", "06/01/25", "14:30", "20:15", "9999",
            "0", "120", "480", "Bench account", "0", "12"};
        std::string text;
        for (const char *l : lines) text += std::string(l) + "\r\n";
        write("DOOR.SYS", text);
        // No paging hours: -PAGE goes straight to "Paging NOT allowed".
        write("QUORTELA.CFG", "SysopName Jane Doe\r\n");
    }
    ~NodeDir() {
        for (const char *f : {"DOOR.SYS", "QUORTELA.CFG"}) unlink((dir_ + "/" + f).c_str());
        rmdir(dir_.c_str());
    }
    const std::string &path() const { return dir_; }

private:
    void write(const char *name, const std::string &text) {
        std::ofstream out(dir_ + "/" + name, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::string dir_;
};

struct Options {
    std::string door;
    std::string bytes_csv;
    int keys = 300;
    int idle_s = 20;
    int starts = 5;
};

const char *kChatScreen = "'/' = Command";
const char *kLineChatScreen = "placed you in chat mode";
const char *kContinueScreen = "Smack [Enter] to Continue";
constexpr int kPatienceMs = 30000;

std::vector<std::string> door_args(const Options &o, const NodeDir &node, bool page) {
    std::vector<std::string> a = {o.door, "-P" + node.path(), "--console=none"};
    if (page) a.push_back("-PAGE");
    return a;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    double rank = p / 100.0 * double(v.size() - 1);
    size_t lo = size_t(std::floor(rank)), hi = size_t(std::ceil(rank));
    return v[lo] + (v[hi] - v[lo]) * (rank - double(lo));
}

// Start-up: fork to the first screen for the door, fork to the echo of a
// first key for the relay. Milliseconds, one per start.
void measure_starts(const Options &o, std::vector<double> &door, std::vector<double> &relay) {
    NodeDir node(true);
    for (int i = 0; i < o.starts; ++i) {
        int64_t t0 = now_ns();
        PtyChild d(door_args(o, node, false), node.path(), false);
        if (!d.wait_for(kChatScreen, kPatienceMs)) fail("the door showed no chat screen:\n" + d.output());
        door.push_back(double(now_ns() - t0) / 1e6);
        d.stop();

        t0 = now_ns();
        PtyChild r({"cat"}, "", true);
        r.type('x');
        if (!r.wait_for("x", kPatienceMs)) fail("the relay echoed nothing");
        relay.push_back(double(now_ns() - t0) / 1e6);
    }
}

// Keys typed one at a time into both, interleaved so that both see the same
// machine load: 60 letters, then Enter (not timed, its answer drained), and
// again. Latencies in microseconds; bytes counted over the timed keys.
struct EchoRun {
    std::vector<double> door_us, relay_us;
    size_t door_bytes = 0, relay_bytes = 0;
    int timed = 0;
};

void measure_echo(const Options &o, PtyChild &door, PtyChild &relay, EchoRun &run) {
    for (int i = 0; i < o.keys; ++i) {
        int p = i % 61;
        if (p == 60) {
            door.type('\r');
            relay.type('\r');
            door.drain(30);
            relay.drain(30);
            continue;
        }
        char c = char('a' + p % 26);
        PtyChild *order[2] = {&door, &relay};
        if (i % 2) std::swap(order[0], order[1]);
        for (PtyChild *ch : order) {
            bool is_door = ch == &door;
            int64_t ns = ch->echo(c, is_door ? run.door_bytes : run.relay_bytes);
            if (ns < 0) fail(std::string(is_door ? "the door" : "the relay") + " did not echo a key");
            (is_door ? run.door_us : run.relay_us).push_back(double(ns) / 1e3);
        }
        ++run.timed;
    }
}

// Google Benchmark's CSV: counter `column` of each benchmark by name.
std::map<std::string, double> read_counters(const std::string &path, const std::string &column) {
    std::map<std::string, double> out;
    std::ifstream in(path);
    std::string line;
    int col = -1;
    auto split = [](const std::string &l) {
        std::vector<std::string> f;
        std::string cur;
        for (char c : l) {
            if (c == ',') {
                f.push_back(cur);
                cur.clear();
            } else if (c != '"') {
                cur += c;
            }
        }
        f.push_back(cur);
        return f;
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> f = split(line);
        if (col < 0) {
            if (f.empty() || f[0] != "name") continue;
            for (size_t i = 0; i < f.size(); ++i)
                if (f[i] == column) col = int(i);
            continue;
        }
        if (size_t(col) < f.size() && !f[col].empty()) out[f[0]] = std::atof(f[col].c_str());
    }
    return out;
}

// The table.
void row(const std::string &what, const std::string &door, const std::string &relay,
         const std::string &ratio, const std::string &target) {
    std::printf("%-46s %12s %12s %8s  %s\n", what.c_str(), door.c_str(), relay.c_str(), ratio.c_str(),
                target.c_str());
}

std::string num(double v, int decimals = 1) {
    if (std::isnan(v)) return "-";
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

std::string verdict(bool met, const std::string &target) {
    return target + (met ? ": met" : ": NOT MET");
}

int missed = 0;
std::string check(bool met, const std::string &target) {
    if (!met) ++missed;
    return verdict(met, target);
}

Options parse(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto val = [&](const char *p) -> const char * {
            size_t n = std::strlen(p);
            return a.compare(0, n, p) == 0 ? argv[i] + n : nullptr;
        };
        if (const char *v = val("--door=")) o.door = v;
        else if (const char *v = val("--bytes=")) o.bytes_csv = v;
        else if (const char *v = val("--keys=")) o.keys = std::max(10, std::atoi(v));
        else if (const char *v = val("--idle=")) o.idle_s = std::max(1, std::atoi(v));
        else if (const char *v = val("--starts=")) o.starts = std::max(1, std::atoi(v));
        else fail("unknown argument " + a +
                  "\nusage: pty_driver --door=PATH [--keys=N] [--idle=S] [--starts=N] [--bytes=CSV]");
    }
    if (o.door.empty()) fail("--door=PATH is needed");
    if (access(o.door.c_str(), X_OK) != 0) fail("no door program at " + o.door);
    if (o.door.find('/') == std::string::npos) o.door = "./" + o.door;
    // The door runs in its node directory: the path must not be relative.
    if (o.door[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) o.door = std::string(cwd) + "/" + o.door;
    }
    return o;
}

}  // namespace

int main(int argc, char **argv) {
    signal(SIGPIPE, SIG_IGN);
    Options o = parse(argc, argv);

    progress("start-up, %d times each", o.starts);
    std::vector<double> start_door, start_relay;
    measure_starts(o, start_door, start_relay);

    NodeDir ansi_node(true), plain_node(false);
    PtyChild relay({"cat"}, "", true);
    PtyChild chat(door_args(o, ansi_node, false), ansi_node.path(), false);
    if (!chat.wait_for(kChatScreen, kPatienceMs)) fail("the door showed no chat screen:\n" + chat.output());
    chat.drain(100);

    progress("keystroke to echo, %d keys", o.keys);
    EchoRun echo;
    measure_echo(o, chat, relay, echo);

    // The three idle doors sit side by side, measured over the same window
    // as the relay.
    PtyChild line_chat(door_args(o, plain_node, false), plain_node.path(), false);
    PtyChild prompt(door_args(o, ansi_node, true), ansi_node.path(), false);
    if (!line_chat.wait_for(kLineChatScreen, kPatienceMs))
        fail("the plain caller got no line-mode chat:\n" + line_chat.output());
    if (!prompt.wait_for(kContinueScreen, kPatienceMs))
        fail("-PAGE showed no continue prompt:\n" + prompt.output());
    PtyChild *idle[] = {&chat, &line_chat, &prompt, &relay};
    for (PtyChild *c : idle) c->drain(200);

    progress("idle, %d s", o.idle_s);
    int64_t cpu0[4], cpu1[4];
    for (int i = 0; i < 4; ++i) cpu0[i] = cpu_ns(idle[i]->pid());
    int64_t t0 = now_ns();
    int64_t until = t0 + int64_t(o.idle_s) * 1000000000;
    while (now_ns() < until) {
        for (PtyChild *c : idle) c->read_some(0);
        usleep(200000);
    }
    double idle_s = double(now_ns() - t0) / 1e9;
    for (int i = 0; i < 4; ++i) cpu1[i] = cpu_ns(idle[i]->pid());
    auto per_minute_ms = [&](int i) { return double(cpu1[i] - cpu0[i]) / 1e6 / idle_s * 60.0; };

    long hwm[4];
    for (int i = 0; i < 4; ++i) hwm[i] = vm_hwm_kib(idle[i]->pid());
    long door_hwm = std::max({hwm[0], hwm[1], hwm[2]});
    for (PtyChild *c : idle) c->stop();

    std::map<std::string, double> bytes;
    if (!o.bytes_csv.empty()) bytes = read_counters(o.bytes_csv, "bytes_per_event");

    // The table.
    std::printf("\n");
    row("measure", "door", "relay", "ratio", "target");
    row(std::string(46, '-'), std::string(12, '-'), std::string(12, '-'), std::string(8, '-'),
        std::string(30, '-'));
    double sd = percentile(start_door, 50), sr = percentile(start_relay, 50);
    row("start-up to first screen, median (ms)", num(sd), num(sr), num(sd / sr, 2), "");

    double md = percentile(echo.door_us, 50), mr = percentile(echo.relay_us, 50);
    double pd = percentile(echo.door_us, 99), pr = percentile(echo.relay_us, 99);
    row("keystroke to echo, median (us)", num(md), num(mr), num(md / mr, 2),
        check(md <= 1.2 * mr, "<= 1.2x relay"));
    row("keystroke to echo, p99 (us)", num(pd), num(pr), num(pd / pr, 2), check(pd <= 1.2 * pr, "<= 1.2x relay"));
    double bd = double(echo.door_bytes) / echo.timed, br = double(echo.relay_bytes) / echo.timed;
    row("bytes per typed key over the pty (ANSI)", num(bd, 2), num(br, 2), num(bd / br, 2),
        check(bd == 1.0, "1 byte"));

    const char *idle_names[] = {"idle CPU, split-screen chat (ms/min)", "idle CPU, line-mode chat (ms/min)",
                                "idle CPU, continue prompt (ms/min)"};
    double relay_idle = per_minute_ms(3);
    for (int i = 0; i < 3; ++i) {
        double v = per_minute_ms(i);
        row(idle_names[i], num(v, 2), num(relay_idle, 2), relay_idle > 0 ? num(v / relay_idle, 1) : "-",
            check(v < 60.0, "< 60 ms/min (1 ms/s)"));
    }
    row("peak memory, VmHWM (KiB)", std::to_string(door_hwm), std::to_string(hwm[3]),
        num(double(door_hwm) / double(hwm[3]), 1), check(door_hwm >= 0 && door_hwm < 4096, "< 4096 KiB"));
    row("  split chat / line chat / prompt (KiB)",
        std::to_string(hwm[0]) + "/" + std::to_string(hwm[1]) + "/" + std::to_string(hwm[2]), "", "", "");

    if (!bytes.empty()) {
        struct {
            const char *what, *bench;
            bool one_byte;
        } rows[] = {
            {"bytes per typed char, ANSI", "BM_TypedChar_Ansi", true},
            {"bytes per typed char, AVATAR", "BM_TypedChar_Avatar", true},
            {"bytes per typed char, line-mode (plain)", "BM_TypedChar_Plain", true},
            {"bytes per side change key, ANSI", "BM_SideChange_Ansi", false},
            {"bytes per side change key, AVATAR", "BM_SideChange_Avatar", false},
            {"bytes per word move key, ANSI", "BM_WordMove_Ansi", false},
            {"bytes per word move key, AVATAR", "BM_WordMove_Avatar", false},
            {"bytes per full-window scroll, ANSI", "BM_Scroll_Ansi", false},
            {"bytes per full-window scroll, AVATAR", "BM_Scroll_Avatar", false},
        };
        for (const auto &r : rows) {
            auto it = bytes.find(r.bench);
            double v = it == bytes.end() ? NAN : it->second;
            row(r.what, num(v, v == std::floor(v) ? 0 : 2), "-", "",
                r.one_byte ? check(v == 1.0, "1 byte") : "");
        }
    }
    std::printf("\nkeys timed: %d; idle window: %.1f s; starts: %d; CPU from %s\n", echo.timed, idle_s,
                o.starts, access("/proc/self/schedstat", R_OK) == 0 ? "/proc/PID/schedstat" : "/proc/PID/stat");
    std::printf("targets not met: %d\n", missed);
    return 0;
}
