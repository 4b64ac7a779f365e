// Runs the built door on pseudo-terminals, the caller's and (where the row
// needs one) the sysop's console, next to plain relays measured in the same
// run, and prints one table with each target beside its figure:
//
//   start-up to the first screen                      beside cat
//   keystroke to echo, the caller's and the sysop's   beside tee between two ptys
//   system calls per typed key, both sides            beside the same tee (strace -c)
//   wake-ups and CPU while idle in the split chat, the line chat, the
//   continue prompt and the shell notice              beside an idle cat
//   CPU of many idle doors at once                    beside as many idle cats
//   a caller's paste, without and with a console      beside cat
//   Escape during a caller's flood: time to exit
//   bytes per chat event (from bytes_bench, --bytes)  beside the cells changed
//
//   pty_driver --door=build-bench/quortela [--keys=300] [--pairs=1] [--rounds=5] [--idle=62]
//              [--starts=5] [--many=256] [--paste-kb=1024] [--flood-kb=4096]
//              [--bytes=bytes.csv]
//
// A missed target is reported, not fatal. The exit status is non-zero only
// when a measurement could not be made at all.
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/pty_tools.h"

using namespace bench;

namespace {

void progress(const std::string &what) {
    std::printf("pty_driver: %s...\n", what.c_str());
    std::fflush(stdout);
}

struct Options {
    std::string door;
    std::string bytes_csv;
    int keys = 300;
    int pairs = 1;
    int rounds = 5;
    int idle_s = 62;
    int starts = 5;
    int many = 256;
    int paste_kb = 1024;
    int flood_kb = 4096;
};

const char *kChatScreen = "'/' = Command";
const char *kLineChatScreen = "placed you in chat mode";
const char *kContinueScreen = "Smack [Enter] to Continue";
const char *kShellNotice = "The Sysop has shelled to DOS";
constexpr int kPatienceMs = 30000;

// The door with the caller on one pseudo-terminal and, when asked for, the
// sysop's console on another.
class Door {
public:
    Door(const Options &o, const NodeDir &node, bool console, bool page = false)
        : caller_(false), console_(false) {
        std::vector<std::string> a = {o.door, "-P" + node.path(),
                                      "--console=" + (console ? console_.path() : std::string("none"))};
        if (page) a.push_back("-PAGE");
        started_ns_ = now_ns();
        child_ = std::make_unique<Child>(a, caller_, node.path(), node.env());
        caller_.close_slave();
        // An ANSI caller's terminal is asked what it is before the first
        // screen; this one answers at once as a CP437 BBS terminal does.
        if (node.ansi()) {
            if (!caller_.wait_for("\x1b[6n", kPatienceMs)) fail("the door asked the caller's terminal nothing");
            caller_.type("\x1b[1;3R");
        }
    }
    // The door's minute boundaries (a minute of the caller's time after it
    // started counting, a few milliseconds after the fork) in [from, to].
    int minute_boundaries(int64_t from_ns, int64_t to_ns) const {
        constexpr int64_t kMinute = 60000000000LL;
        int n = 0;
        for (int64_t at = started_ns_ + kMinute; at <= to_ns; at += kMinute)
            if (at >= from_ns) ++n;
        return n;
    }
    Pty &caller() { return caller_; }
    Pty &console() { return console_; }
    Child &child() { return *child_; }
    pid_t pid() const { return child_->pid(); }
    void wait_for(const char *screen, int quiet_ms = 100) {
        if (!caller_.wait_for(screen, kPatienceMs))
            fail(std::string("the door did not show \"") + screen + "\":\n" + caller_.output());
        drain(quiet_ms);
    }
    void drain(int quiet_ms = 100) {
        caller_.drain(quiet_ms);
        console_.drain(0);
    }

private:
    Pty caller_, console_;
    std::unique_ptr<Child> child_;
    int64_t started_ns_ = 0;
};

// tee between two pseudo-terminals: what is typed on `from` goes back to it
// and to `to`, the door's own path for one typed key.
class TeeRelay {
public:
    TeeRelay() : from_(true), to_(true) {
        child_ = std::make_unique<Child>(std::vector<std::string>{"tee", to_.path()}, from_);
        from_.close_slave();
    }
    Pty &from() { return from_; }
    Pty &to() { return to_; }
    pid_t pid() const { return child_->pid(); }

private:
    Pty from_, to_;
    std::unique_ptr<Child> child_;
};

// cat on one raw pseudo-terminal.
class CatRelay {
public:
    CatRelay() : tty_(true) {
        child_ = std::make_unique<Child>(std::vector<std::string>{"cat"}, tty_);
        tty_.close_slave();
    }
    Pty &tty() { return tty_; }
    pid_t pid() const { return child_->pid(); }
    void stop() { child_->stop(); }

private:
    Pty tty_;
    std::unique_ptr<Child> child_;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    double rank = p / 100.0 * double(v.size() - 1);
    size_t lo = size_t(std::floor(rank)), hi = size_t(std::ceil(rank));
    return v[lo] + (v[hi] - v[lo]) * (rank - double(lo));
}

// --- start-up ---
void measure_starts(const Options &o, std::vector<double> &door, std::vector<double> &relay) {
    NodeDir node(true);
    for (int i = 0; i < o.starts; ++i) {
        int64_t t0 = now_ns();
        {
            Door d(o, node, false);
            if (!d.caller().wait_for(kChatScreen, kPatienceMs)) fail("the door showed no chat screen");
            door.push_back(double(now_ns() - t0) / 1e6);
        }
        t0 = now_ns();
        CatRelay r;
        r.tty().type("x");
        if (!r.tty().wait_for("x", kPatienceMs)) fail("the relay echoed nothing");
        relay.push_back(double(now_ns() - t0) / 1e6);
    }
}

// --- keystroke to echo ---
// Keys typed one at a time on a door and a relay by turns, so both see the
// same load: 60 letters, then Enter (not timed), and again. `also` are
// terminals whose output is read along (the other screen). The keys may go
// round several such pairs (--pairs): each process keeps to the processor
// it woke on last, and on a shared machine one processor can be slower than
// another for a whole run, which a single door and a single relay carry
// into the ratio. With more pairs each door also waits longer between its
// keys, so it starts each one with colder caches.
struct EchoRun {
    std::vector<double> door_us, relay_us;
    size_t door_bytes = 0, relay_bytes = 0;
    int timed = 0;
};

struct EchoPair {
    Pty *door, *relay;
    std::vector<Pty *> also;
};

void measure_echo(int keys, std::vector<EchoPair> pairs, EchoRun &run) {
    const int k = int(pairs.size());
    for (int i = 0; i < keys; ++i) {
        EchoPair &pair = pairs[i % k];
        int p = (i / k) % 61;
        if (p == 60) {
            pair.door->type("\r");
            pair.relay->type("\r");
            pair.door->drain(30);
            pair.relay->drain(30);
            for (Pty *a : pair.also) a->drain(0);
            continue;
        }
        char c = char('a' + p % 26);
        Pty *order[2] = {pair.door, pair.relay};
        if ((i / k) % 2) std::swap(order[0], order[1]);
        for (Pty *t : order) {
            bool is_door = t == pair.door;
            int64_t ns = t->echo(c, is_door ? run.door_bytes : run.relay_bytes);
            if (ns < 0) fail(std::string(is_door ? "the door" : "the relay") + " did not echo a key");
            (is_door ? run.door_us : run.relay_us).push_back(double(ns) / 1e3);
        }
        for (Pty *a : pair.also) a->read_some(0);
        ++run.timed;
    }
    for (EchoPair &pair : pairs)
        for (Pty *a : pair.also) a->drain(20);
}

// --- system calls per key: strace -c attached while keys are typed ---
class Strace {
public:
    explicit Strace(pid_t pid) {
        char tmpl[] = "/tmp/quortela_bench_strace_XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd < 0) fail("mkstemp failed");
        close(fd);
        file_ = tmpl;
        err_ = file_ + ".err";
        pid_ = fork();
        if (pid_ == 0) {
            int e = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (e >= 0) dup2(e, 2);
            execlp("strace", "strace", "-c", "-f", "-o", file_.c_str(), "-p", std::to_string(pid).c_str(),
                   (char *)nullptr);
            _exit(127);
        }
        // Attached once strace says so.
        int64_t deadline = now_ns() + 5000000000LL;
        while (read_file(err_).find("attached") == std::string::npos && now_ns() < deadline) usleep(5000);
        ok_ = read_file(err_).find("attached") != std::string::npos;
    }
    ~Strace() {
        unlink(file_.c_str());
        unlink(err_.c_str());
    }
    bool ok() const { return ok_; }
    // Detaches; the calls counted meanwhile, -1 when strace could not count.
    long stop() {
        if (pid_ > 0) {
            kill(pid_, SIGINT);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        std::istringstream in(read_file(file_));
        std::string line;
        long calls = -1;
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::vector<std::string> w;
            for (std::string x; f >> x;) w.push_back(x);
            if (w.size() >= 5 && w.back() == "total") calls = std::atol(w[3].c_str());
        }
        return ok_ ? (calls < 0 ? 0 : calls) : -1;
    }

private:
    std::string file_, err_;
    pid_t pid_ = -1;
    bool ok_ = false;
};

// Letters typed on `tty` one by one, each waited for on `echo_on`; the
// system calls of `pid` per letter.
double syscalls_per_key(pid_t pid, Pty &tty, Pty &echo_on, std::vector<Pty *> also, int keys) {
    Strace st(pid);
    if (!st.ok()) return NAN;
    for (int i = 0; i < keys; ++i) {
        char c = char('a' + i % 26);
        size_t from = echo_on.output().size();
        tty.type(std::string(1, c));
        if (!echo_on.wait_for(std::string(1, c), 5000, from)) fail("no echo while counting system calls");
        for (Pty *a : also) a->read_some(0);
        usleep(2000);   // one key per wake-up, as a typist gives them
    }
    usleep(20000);
    for (Pty *a : also) a->drain(0);
    long calls = st.stop();
    return calls < 0 ? NAN : double(calls) / keys;
}

// --- a caller's paste: bytes written as fast as the terminal takes them
// while every screen is read; done when the end mark has come back ---
std::string paste_text(size_t bytes) {
    std::string text;
    const char *words[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "and", "runs"};
    size_t w = 0, col = 0;
    while (text.size() < bytes) {
        std::string word = words[w++ % 10];
        if (col + word.size() + 1 > 70) {
            text += '\r';
            col = 0;
        }
        text += word + ' ';
        col += word.size() + 1;
    }
    text.resize(bytes);
    return text;
}

// Milliseconds until `mark` arrived on `echo` after `text` and the mark
// were written to `tty`; NAN when it never did.
double paste(Pty &tty, Pty &echo, std::vector<Pty *> also, const std::string &text, const std::string &mark,
             int timeout_ms = 120000) {
    std::string all = text + mark;
    echo.keep_output(true);
    echo.output().clear();
    size_t done = 0, seen = 0;
    int64_t t0 = now_ns(), deadline = t0 + int64_t(timeout_ms) * 1000000;
    for (;;) {
        if (done < all.size()) done += tty.type_some(all.data() + done, std::min<size_t>(4096, all.size() - done));
        echo.read_some(done < all.size() ? 0 : 5);
        for (Pty *a : also) a->read_some(0);
        std::string &out = echo.output();
        if (out.find(mark, seen) != std::string::npos) return double(now_ns() - t0) / 1e6;
        seen = out.size() > mark.size() ? out.size() - mark.size() : 0;
        if (out.size() > (1u << 20)) {   // keep the tail only
            out.erase(0, out.size() - mark.size());
            seen = 0;
        }
        if (now_ns() > deadline) return NAN;
        if (done < all.size()) {
            pollfd p[2] = {{tty.master(), POLLOUT, 0}, {echo.master(), POLLIN, 0}};
            poll(p, 2, 10);
        }
    }
}

// --- the table ---
int missed = 0;

void row(const std::string &what, const std::string &door, const std::string &relay, const std::string &ratio,
         const std::string &target) {
    std::printf("%-48s %12s %12s %8s  %s\n", what.c_str(), door.c_str(), relay.c_str(), ratio.c_str(),
                target.c_str());
}

std::string num(double v, int decimals = 1) {
    if (std::isnan(v)) return "-";
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

std::string check(bool met, const std::string &target) {
    if (!met) ++missed;
    return target + (met ? ": met" : ": NOT MET");
}

std::string ratio(double a, double b, int decimals = 2) { return b > 0 ? num(a / b, decimals) : "-"; }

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
        else if (const char *v = val("--pairs=")) o.pairs = std::clamp(std::atoi(v), 1, 16);
        else if (const char *v = val("--rounds=")) o.rounds = std::clamp(std::atoi(v), 1, 50);
        else if (const char *v = val("--idle=")) o.idle_s = std::max(1, std::atoi(v));
        else if (const char *v = val("--starts=")) o.starts = std::max(1, std::atoi(v));
        else if (const char *v = val("--many=")) o.many = std::max(1, std::atoi(v));
        else if (const char *v = val("--paste-kb=")) o.paste_kb = std::max(1, std::atoi(v));
        else if (const char *v = val("--flood-kb=")) o.flood_kb = std::max(2, std::atoi(v));
        else fail("unknown argument " + a +
                  "\nusage: pty_driver --door=PATH [--keys=N] [--pairs=N] [--rounds=N] [--idle=S] [--starts=N] [--many=N]"
                  " [--paste-kb=N] [--flood-kb=N] [--bytes=CSV]");
    }
    if (o.door.empty()) fail("--door=PATH is needed");
    if (access(o.door.c_str(), X_OK) != 0) fail("no door program at " + o.door);
    if (o.door.find('/') == std::string::npos) o.door = "./" + o.door;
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

    progress("start-up, " + std::to_string(o.starts) + " times each");
    std::vector<double> start_door, start_relay;
    measure_starts(o, start_door, start_relay);

    NodeDir ansi_node(true), plain_node(false);

    // Keystroke to echo: the split chat with a console, beside tee between
    // two ptys; the caller's typing, then the sysop's.
    progress("keystroke to echo, " + std::to_string(o.keys) + " keys a side in each of " +
             std::to_string(o.rounds) + " rounds over " + std::to_string(o.pairs) + " doors and relays");
    EchoRun caller_echo, sysop_echo;
    double caller_calls = NAN, sysop_calls = NAN, caller_calls_tee = NAN, sysop_calls_tee = NAN;
    // Each round has doors and relays of its own: where the processes land
    // is drawn again, and the medians are of every round's keys.
    for (int round = 0; round < o.rounds; ++round) {
        std::vector<std::unique_ptr<Door>> chats;
        std::vector<std::unique_ptr<TeeRelay>> tees_caller, tees_sysop;
        std::vector<EchoPair> caller_pairs, sysop_pairs;
        for (int i = 0; i < o.pairs; ++i) {
            chats.push_back(std::make_unique<Door>(o, ansi_node, true));
            tees_caller.push_back(std::make_unique<TeeRelay>());
            tees_sysop.push_back(std::make_unique<TeeRelay>());
        }
        for (int i = 0; i < o.pairs; ++i) {
            Door &d = *chats[i];
            d.wait_for(kChatScreen);
            caller_pairs.push_back({&d.caller(), &tees_caller[i]->from(), {&d.console(), &tees_caller[i]->to()}});
            // Into the sysop's window: the sysop's own echo is on the console.
            sysop_pairs.push_back({&d.console(), &tees_sysop[i]->from(), {&d.caller(), &tees_sysop[i]->to()}});
        }
        measure_echo(o.keys, caller_pairs, caller_echo);
        measure_echo(o.keys, sysop_pairs, sysop_echo);
        if (round + 1 < o.rounds) continue;

        Door &chat = *chats[0];
        TeeRelay &tee_caller = *tees_caller[0], &tee_sysop = *tees_sysop[0];
        progress("system calls per typed key (strace -c)");
        constexpr int kCountKeys = 50;
        chat.caller().type("\r");
        chat.drain(50);
        caller_calls = syscalls_per_key(chat.pid(), chat.caller(), chat.caller(), {&chat.console()}, kCountKeys);
        caller_calls_tee = syscalls_per_key(tee_caller.pid(), tee_caller.from(), tee_caller.from(),
                                            {&tee_caller.to()}, kCountKeys);
        chat.console().type("\r");
        chat.drain(50);
        sysop_calls = syscalls_per_key(chat.pid(), chat.console(), chat.console(), {&chat.caller()}, kCountKeys);
        sysop_calls_tee = syscalls_per_key(tee_sysop.pid(), tee_sysop.from(), tee_sysop.from(),
                                           {&tee_sysop.to()}, kCountKeys);
    }

    // Idle, side by side over one window: the four waiting states, many
    // split chats at once, and as many cats.
    progress("idle doors: four states, and " + std::to_string(o.many) + " split chats at once");
    Door split(o, ansi_node, false), line_chat(o, plain_node, false), prompt(o, ansi_node, false, true);
    Door shell(o, ansi_node, true);
    split.wait_for(kChatScreen);
    line_chat.wait_for(kLineChatScreen);
    prompt.wait_for(kContinueScreen);
    shell.wait_for(kChatScreen);
    shell.console().type("\x1bj");   // Alt-J: the sysop's shell
    shell.wait_for(kShellNotice);
    CatRelay cat;
    std::vector<std::unique_ptr<Door>> many;
    std::vector<std::unique_ptr<CatRelay>> cats;
    for (int i = 0; i < o.many; ++i) {
        many.push_back(std::make_unique<Door>(o, ansi_node, false));
        cats.push_back(std::make_unique<CatRelay>());
    }
    for (auto &d : many) d->wait_for(kChatScreen, 0);
    Door *states[] = {&split, &line_chat, &prompt, &shell};
    for (Door *d : states) d->drain(200);
    usleep(500000);   // start-up settles (the shell, the drawing)

    int64_t cpu0[4], cpu1[4];
    long wake0[4], wake1[4];
    for (int i = 0; i < 4; ++i) {
        cpu0[i] = cpu_ns(states[i]->pid());
        wake0[i] = wakeups(states[i]->pid());
    }
    int64_t relay_cpu0 = cpu_ns(cat.pid());
    long relay_wake0 = wakeups(cat.pid());
    int64_t many_cpu0 = 0, cats_cpu0 = 0;
    for (auto &d : many) many_cpu0 += cpu_ns(d->pid());
    for (auto &c : cats) cats_cpu0 += cpu_ns(c->pid());
    int64_t t0 = now_ns();
    int64_t until = t0 + int64_t(o.idle_s) * 1000000000;
    while (now_ns() < until) {
        for (Door *d : states) {
            d->caller().read_some(0);
            d->console().read_some(0);
        }
        usleep(200000);
    }
    int64_t t1 = now_ns();
    double idle_s = double(t1 - t0) / 1e9;
    int boundaries[4];
    for (int i = 0; i < 4; ++i) {
        boundaries[i] = states[i]->minute_boundaries(t0, t1);
        cpu1[i] = cpu_ns(states[i]->pid());
        wake1[i] = wakeups(states[i]->pid());
    }
    int64_t relay_cpu = cpu_ns(cat.pid()) - relay_cpu0;
    long relay_wake = wakeups(cat.pid()) - relay_wake0;
    int64_t many_cpu = -many_cpu0, cats_cpu = -cats_cpu0;
    for (auto &d : many) many_cpu += cpu_ns(d->pid());
    for (auto &c : cats) cats_cpu += cpu_ns(c->pid());
    long idle_hwm = 0;
    for (Door *d : states) idle_hwm = std::max(idle_hwm, status_field(d->pid(), "VmHWM"));
    many.clear();
    cats.clear();

    // A caller's paste, without and with a console, beside cat.
    progress("a " + std::to_string(o.paste_kb) + " KiB paste by the caller");
    std::string text = paste_text(size_t(o.paste_kb) * 1024);
    const std::string mark = "QQEND";
    double paste_cat, paste_plain, paste_console;
    long hwm_plain, hwm_console;
    {
        CatRelay c;
        paste_cat = paste(c.tty(), c.tty(), {}, text, mark);
    }
    {
        Door d(o, ansi_node, false);
        d.wait_for(kChatScreen);
        paste_plain = paste(d.caller(), d.caller(), {}, text, mark);
        hwm_plain = status_field(d.pid(), "VmHWM");
    }
    {
        Door d(o, ansi_node, true);
        d.wait_for(kChatScreen);
        paste_console = paste(d.caller(), d.caller(), {&d.console()}, text, mark);
        d.drain(50);
        hwm_console = status_field(d.pid(), "VmHWM");
    }

    // Escape during a flood: the time from the sysop's Escape to the end of
    // the door, the caller's bytes still coming.
    progress("Escape during a " + std::to_string(o.flood_kb) + " KiB flood");
    double escape_ms = NAN;
    {
        Door d(o, ansi_node, true);
        d.wait_for(kChatScreen);
        std::string flood = paste_text(size_t(o.flood_kb) * 1024);
        d.caller().keep_output(false);
        d.console().keep_output(false);
        size_t done = 0;
        int64_t pressed = 0;
        int64_t deadline = now_ns() + 60000000000LL;
        while (now_ns() < deadline) {
            if (done < flood.size())
                done += d.caller().type_some(flood.data() + done, std::min<size_t>(4096, flood.size() - done));
            d.caller().read_some(0);
            d.console().read_some(0);
            if (!pressed && done >= flood.size() / 4) {
                d.console().type("\x1b");
                pressed = now_ns();
            }
            if (pressed && d.child().exited(0)) {
                escape_ms = double(now_ns() - pressed) / 1e6;
                break;
            }
            pollfd p[3] = {{d.caller().master(), POLLIN, 0}, {d.console().master(), POLLIN, 0},
                           {d.caller().master(), POLLOUT, 0}};
            poll(p, 3, 1);
        }
    }

    std::map<std::string, double> bytes, cells;
    if (!o.bytes_csv.empty()) {
        bytes = read_counters(o.bytes_csv, "bytes_per_event");
        cells = read_counters(o.bytes_csv, "changed_cells");
    }

    // The table.
    std::printf("\n");
    row("measure", "door", "relay", "ratio", "target");
    row(std::string(48, '-'), std::string(12, '-'), std::string(12, '-'), std::string(8, '-'),
        std::string(30, '-'));
    double sd = percentile(start_door, 50), sr = percentile(start_relay, 50);
    row("start-up to first screen, median (ms) [cat]", num(sd), num(sr), ratio(sd, sr), "");

    struct {
        const char *name;
        EchoRun &run;
    } echoes[] = {{"caller", caller_echo}, {"sysop", sysop_echo}};
    for (auto &e : echoes) {
        double md = percentile(e.run.door_us, 50), mr = percentile(e.run.relay_us, 50);
        double pd = percentile(e.run.door_us, 99), pr = percentile(e.run.relay_us, 99);
        row(std::string("keystroke to echo, ") + e.name + ", median (us) [tee]", num(md), num(mr), ratio(md, mr),
            check(md <= 1.1 * mr, "<= 1.1x relay"));
        row(std::string("keystroke to echo, ") + e.name + ", p99 (us) [tee]", num(pd), num(pr), ratio(pd, pr), "");
    }
    row("system calls per typed key, caller [tee]", num(caller_calls, 2), num(caller_calls_tee, 2),
        ratio(caller_calls, caller_calls_tee), check(caller_calls <= 4.0, "<= 4"));
    row("system calls per typed key, sysop [tee]", num(sysop_calls, 2), num(sysop_calls_tee, 2),
        ratio(sysop_calls, sysop_calls_tee), check(sysop_calls <= 4.0, "<= 4"));
    double bd = double(caller_echo.door_bytes) / caller_echo.timed;
    double br = double(caller_echo.relay_bytes) / caller_echo.timed;
    row("bytes per typed key over the pty (ANSI) [tee]", num(bd, 2), num(br, 2), ratio(bd, br),
        check(bd == 1.0, "1 byte"));

    const char *state_names[] = {"split chat", "line chat", "continue prompt", "shell notice"};
    // Each minute boundary of the caller's time in the window may cost one
    // wake-up; anything more woke the door between them.
    for (int i = 0; i < 4; ++i) {
        long w = wake1[i] - wake0[i];
        row(std::string("wake-ups idle, ") + state_names[i] + " [cat]", std::to_string(w),
            std::to_string(relay_wake), "",
            check(w <= boundaries[i], "<= " + std::to_string(boundaries[i]) + " (its minute boundaries)"));
    }
    double relay_cpu_min = double(relay_cpu) / 1e6 / idle_s * 60.0;
    for (int i = 0; i < 4; ++i) {
        double v = double(cpu1[i] - cpu0[i]) / 1e6 / idle_s * 60.0;
        row(std::string("idle CPU, ") + state_names[i] + " (ms/min) [cat]", num(v, 2), num(relay_cpu_min, 2), "",
            check(v < 60.0, "< 60 ms/min"));
    }
    double many_pct = double(many_cpu) / 1e9 / idle_s * 100.0;
    double cats_pct = double(cats_cpu) / 1e9 / idle_s * 100.0;
    row("CPU of " + std::to_string(o.many) + " idle doors (% of one core) [cats]", num(many_pct, 4),
        num(cats_pct, 4), "", check(many_pct < 0.1, "< 0.1 %"));
    row("peak memory idle, VmHWM (KiB) [-]", std::to_string(idle_hwm), "-", "", check(idle_hwm < 4096, "< 4096 KiB"));

    std::string kb = std::to_string(o.paste_kb) + " KiB";
    row(kb + " caller paste, no console (ms) [cat]", num(paste_plain), num(paste_cat), ratio(paste_plain, paste_cat, 1),
        check(paste_plain <= 20 * paste_cat, "<= 20x cat"));
    row(kb + " caller paste, console (ms) [cat]", num(paste_console), num(paste_cat),
        ratio(paste_console, paste_cat, 1), check(paste_console <= 20 * paste_cat, "<= 20x cat"));
    row("peak memory after the paste, no console (KiB)", std::to_string(hwm_plain), "-", "",
        check(hwm_plain > 0 && hwm_plain <= 4096, "<= 4096 KiB"));
    row("peak memory after the paste, console (KiB)", std::to_string(hwm_console), "-", "",
        check(hwm_console > 0 && hwm_console <= 4096, "<= 4096 KiB"));
    row("Escape during a " + std::to_string(o.flood_kb) + " KiB flood, to exit (ms)", num(escape_ms), "-", "",
        check(escape_ms < 200, "< 200 ms"));

    if (!bytes.empty()) {
        struct {
            const char *what, *bench;
            bool one_byte, cells;
            int at_most;   // bytes, the target; 0 none
        } rows[] = {
            {"bytes per typed char, ANSI", "BM_TypedChar_Ansi", true, false, 0},
            {"bytes per typed char, AVATAR", "BM_TypedChar_Avatar", true, false, 0},
            {"bytes per typed char, line-mode (plain)", "BM_TypedChar_Plain", true, false, 0},
            {"bytes per side change key, ANSI", "BM_SideChange_Ansi", false, false, 0},
            {"bytes per side change key, AVATAR", "BM_SideChange_Avatar", false, false, 0},
            {"bytes per word move key, ANSI", "BM_WordMove_Ansi", false, false, 0},
            {"bytes per word move key, AVATAR", "BM_WordMove_Avatar", false, false, 0},
            {"bytes per full-window scroll, ANSI [cells]", "BM_Scroll_Ansi", false, true, 0},
            {"bytes per full-window scroll, AVATAR [cells]", "BM_Scroll_Avatar", false, true, 0},
            {"bytes per full-window scroll, ANSI VT [cells]", "BM_Scroll_AnsiVt", false, true, 30},
            {"bytes per short-row scroll, ANSI [cells]", "BM_ShortScroll_Ansi", false, true, 0},
            {"bytes per short-row scroll, AVATAR [cells]", "BM_ShortScroll_Avatar", false, true, 0},
            {"bytes per short-row scroll, ANSI VT [cells]", "BM_ShortScroll_AnsiVt", false, true, 0},
        };
        for (const auto &r : rows) {
            auto it = bytes.find(r.bench);
            double v = it == bytes.end() ? NAN : it->second;
            double c = NAN;
            if (r.cells && cells.count(r.bench)) c = cells[r.bench];
            row(r.what, num(v, v == std::floor(v) ? 0 : 2), r.cells ? num(c, 0) : "-", r.cells ? ratio(v, c) : "",
                r.one_byte  ? check(v == 1.0, "1 byte")
                : r.at_most ? check(v <= r.at_most, "<= " + std::to_string(r.at_most) + " bytes")
                            : "");
        }
    }
    std::printf("\n[relay] in a row's name is what its relay column holds: cat and tee on raw ptys, the\n"
                "changed cells of the caller's screen for the byte counts.\n");
    std::printf("keys timed: %d a side (rounds: %d, door and relay pairs in each: %d); idle window: %.1f s (minute boundaries of the four doors in it: %d %d %d %d); "
                "starts: %d; CPU from %s\n",
                caller_echo.timed, o.rounds, o.pairs, idle_s, boundaries[0], boundaries[1], boundaries[2], boundaries[3],
                o.starts, access("/proc/self/schedstat", R_OK) == 0 ? "/proc/PID/schedstat" : "/proc/PID/stat");
    std::printf("targets not met: %d\n", missed);
    return 0;
}
