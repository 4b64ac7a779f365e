// What pty_driver needs to run programs on pseudo-terminals and watch them
// from outside: a pseudo-terminal pair, a child on one, a BBS node
// directory for the door, and the process's own counts from /proc.
#pragma once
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

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace bench {

inline int64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

[[noreturn]] inline void fail(const std::string &what) {
    std::fprintf(stderr, "pty_driver: %s\n", what.c_str());
    std::exit(2);
}

// One pseudo-terminal: the driver holds the master (the caller's modem, or
// the sysop's terminal), a program gets the slave. Its output is kept.
class Pty {
public:
    // `raw_slave`: no echo and no output processing by the line discipline,
    // for a relay that does no terminal handling of its own.
    explicit Pty(bool raw_slave) {
        struct winsize ws = {};
        ws.ws_row = 25;
        ws.ws_col = 80;
        if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) fail("openpty failed");
        if (raw_slave) {
            termios t;
            tcgetattr(slave_, &t);
            cfmakeraw(&t);
            tcsetattr(slave_, TCSANOW, &t);
        }
        const char *name = ttyname(slave_);
        if (!name) fail("ttyname failed");
        path_ = name;
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        fcntl(slave_, F_SETFD, FD_CLOEXEC);
    }
    ~Pty() {
        close_slave();
        if (master_ >= 0) close(master_);
    }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    int master() const { return master_; }
    int slave() const { return slave_; }
    const std::string &path() const { return path_; }
    // The driver's copy of the slave goes once the program has its own.
    void close_slave() {
        if (slave_ >= 0) close(slave_);
        slave_ = -1;
    }
    void hang_up() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

    std::string &output() { return out_; }
    size_t received() const { return total_; }
    // Output is counted but not kept (long floods).
    void keep_output(bool on) { keep_ = on; }

    // Reads what is there, waiting up to `ms` for the first byte. False
    // once the terminal is closed.
    bool read_some(int ms) {
        if (master_ < 0) return false;
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return true;
        char buf[65536];
        for (;;) {
            ssize_t got = read(master_, buf, sizeof buf);
            if (got > 0) {
                total_ += size_t(got);
                if (keep_) out_.append(buf, size_t(got));
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
            return false;
        }
    }

    bool wait_for(const std::string &text, int timeout_ms, size_t from = 0) {
        int64_t deadline = now_ns() + int64_t(timeout_ms) * 1000000;
        while (out_.find(text, from) == std::string::npos) {
            if (now_ns() > deadline || !read_some(20)) return out_.find(text, from) != std::string::npos;
        }
        return true;
    }

    // Reads until nothing has come for `quiet_ms`.
    void drain(int quiet_ms) {
        for (;;) {
            size_t before = total_;
            if (!read_some(quiet_ms) || total_ == before) return;
        }
    }

    void type(const std::string &bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += size_t(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{master_, POLLOUT, 0};
                poll(&p, 1, 100);
            } else {
                fail("write to a pseudo-terminal failed");
            }
        }
    }
    // Writes what the terminal takes now; how much that was.
    size_t type_some(const char *p, size_t n) {
        ssize_t w = write(master_, p, n);
        return w > 0 ? size_t(w) : 0;
    }

    // Types `c` and waits until it comes back; nanoseconds from the write to
    // the byte's arrival, -1 on time-out.
    int64_t echo(char c, size_t &bytes, int timeout_ms = 5000) {
        size_t from = out_.size();
        int64_t t0 = now_ns();
        type(std::string(1, c));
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
                    total_ += size_t(got);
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

private:
    int master_ = -1, slave_ = -1;
    std::string path_;
    std::string out_;
    size_t total_ = 0;
    bool keep_ = true;
};

// A program with `tty` as its controlling terminal, standard input and
// output.
class Child {
public:
    Child(const std::vector<std::string> &argv, Pty &tty, const std::string &cwd = "",
          const std::vector<std::pair<std::string, std::string>> &env = {}) {
        pid_ = fork();
        if (pid_ < 0) fail("fork failed");
        if (pid_ == 0) {
            if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
            int slave = dup(tty.slave());
            if (login_tty(slave) != 0) _exit(126);
            setenv("TERM", "ansi", 1);
            unsetenv("TASK");
            for (const auto &e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
            std::vector<char *> args;
            for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~Child() { stop(); }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    pid_t pid() const { return pid_; }

    // True once the program has ended (reaped), waiting up to `ms`.
    bool exited(int ms) {
        int64_t deadline = now_ns() + int64_t(ms) * 1000000;
        for (;;) {
            if (pid_ <= 0) return true;
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
                pid_ = -1;
                return true;
            }
            if (now_ns() > deadline) return false;
            usleep(200);
        }
    }
    int status() const { return status_; }

    // SIGTERM, then SIGKILL for one that does not go.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (exited(2000)) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
};

inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// CPU time the process has used, in nanoseconds: the scheduler's own count
// where the kernel has one, else utime + stime (clock ticks) from stat.
inline int64_t cpu_ns(pid_t pid) {
    std::string sched = read_file("/proc/" + std::to_string(pid) + "/schedstat");
    if (!sched.empty()) return std::strtoll(sched.c_str(), nullptr, 10);
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return -1;
    std::istringstream fields(stat.substr(paren + 2));
    std::string f;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::atoll(f.c_str());
        if (i == 15) stime = std::atoll(f.c_str());
    }
    return (utime + stime) * (1000000000LL / sysconf(_SC_CLK_TCK));
}

// A field of /proc/PID/status as a number ("VmHWM", "voluntary_ctxt_switches"), -1 when unknown.
inline long status_field(pid_t pid, const char *name) {
    std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line, key = std::string(name) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
    return -1;
}

// Times the process went to sleep: each wake-up of an idle program ends in
// one of these once its work is done. Being switched out while running
// (nonvoluntary) is the machine's load, not a wake-up of its own.
inline long wakeups(pid_t pid) { return status_field(pid, "voluntary_ctxt_switches"); }

// A temporary BBS node directory with a DOOR.SYS for one caller, the
// door's configuration file and a private directory for its sockets.
class NodeDir {
public:
    explicit NodeDir(bool ansi, const std::string &config = "") : ansi_(ansi) {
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
        write("QUORTELA.CFG", "SysopName Jane Doe\r\n" + config);
        // The sysop's shell: waits until it is stopped.
        write("shell.sh", "#!/bin/sh\nexec sleep 3600\n");
        chmod((dir_ + "/shell.sh").c_str(), 0700);
        mkdir((dir_ + "/tmp").c_str(), 0700);
    }
    ~NodeDir() {
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "pty_driver: cannot remove %s\n", dir_.c_str());
    }
    const std::string &path() const { return dir_; }
    bool ansi() const { return ansi_; }
    std::vector<std::pair<std::string, std::string>> env() const {
        return {{"QUORTELA_TMPDIR", dir_ + "/tmp"}, {"COMSPEC", dir_ + "/shell.sh"}};
    }

private:
    void write(const char *name, const std::string &text) {
        std::ofstream out(dir_ + "/" + name, std::ios::binary | std::ios::trunc);
        out << text;
    }
    bool ansi_;
    std::string dir_;
};

}  // namespace bench
