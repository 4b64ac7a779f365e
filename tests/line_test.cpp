#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "kit/line/fd_line.h"
#include "kit/line/open.h"
#include "kit/line/serial_line.h"
#include "kit/line/stdio_line.h"
#include "kit/line/tcp_line.h"
#include "tests/doubles/fake_waiter.h"

namespace {

// Writes to a vanished reader must come back as errors, not kill the test.
const bool sigpipe_ignored = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
}();

std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

void write_all(int fd, std::string_view s) {
    while (!s.empty()) {
        ssize_t n = write(fd, s.data(), s.size());
        ASSERT_GT(n, 0) << strerror(errno);
        s.remove_prefix(size_t(n));
    }
}

// Reads from `fd` until `want` bytes came or nothing more arrives for a
// while (a bound against hanging, not a timing check).
std::string read_some(int fd, size_t want, int idle_ms = 2000) {
    std::string got;
    char buf[65536];
    while (got.size() < want) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, idle_ms) <= 0) break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    return got;
}

// Runs the line the way the kernel does (poll its descriptor, then
// on_ready) until `done` holds or the rounds run out.
template <class Pred>
bool pump(Line &line, Pred done, int rounds = 50) {
    for (int i = 0; i < rounds; ++i) {
        if (done()) return true;
        int fd = line.poll_fd();
        short revents = 0;
        if (fd >= 0) {
            struct pollfd p = {fd, line.poll_events(), 0};
            if (poll(&p, 1, 100) > 0) revents = p.revents;
        }
        line.on_ready(revents);
    }
    return done();
}

std::string take_all(Line &line, size_t want) {
    std::string got;
    pump(line, [&] {
        got += line.take_input();
        return got.size() >= want;
    });
    return got;
}

struct SocketPair {
    int line = -1, peer = -1;
    SocketPair() {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        line = sv[0];
        peer = sv[1];
    }
    ~SocketPair() {
        if (line >= 0) close(line);
        if (peer >= 0) close(peer);
    }
};

struct Pty {
    int master = -1, slave = -1;
    std::string name;
    Pty() {
        char buf[128];
        EXPECT_EQ(openpty(&master, &slave, buf, nullptr, nullptr), 0);
        name = buf;
    }
    ~Pty() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
};

int fd_flags(int fd) { return fcntl(fd, F_GETFL); }

// ---------------------------------------------------------------- stdio

TEST(StdioLine, TerminalGoesRawAndComesBack) {
    Pty pty;
    struct termios before;
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ICANON);
    int flags_before = fd_flags(pty.slave);
    {
        StdioLine line({}, pty.slave, pty.slave);
        struct termios raw;
        ASSERT_EQ(tcgetattr(pty.slave, &raw), 0);
        EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
        EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));
        EXPECT_FALSE(raw.c_oflag & OPOST);
        EXPECT_TRUE(fd_flags(pty.slave) & O_NONBLOCK);

        // Keys arrive one by one, uncooked (no line needed, Ctrl-C is a key).
        write_all(pty.master, "a\x03\r");
        EXPECT_EQ(take_all(line, 3), "a\x03\r");
        // Output is not translated either.
        line.send("x\ny");
        line.flush(2000);
        EXPECT_EQ(read_some(pty.master, 3), "x\ny");

        line.restore();
        struct termios after;
        ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
        EXPECT_EQ(fd_flags(pty.slave), flags_before);
    }
    struct termios end;
    ASSERT_EQ(tcgetattr(pty.slave, &end), 0);
    EXPECT_EQ(end.c_lflag, before.c_lflag);
}

TEST(StdioLine, DestructionAloneRestoresTheTerminal) {
    Pty pty;
    struct termios before;
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    { StdioLine line({}, pty.slave, pty.slave); }
    struct termios after;
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_FALSE(fd_flags(pty.slave) & O_NONBLOCK);
}

TEST(StdioLine, EmergencyRestoreGivesTheTerminalBack) {
    Pty pty;
    struct termios before;
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    StdioLine line({}, pty.slave, pty.slave);
    line_emergency_restore();   // as the crash handler would
    struct termios after;
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_FALSE(fd_flags(pty.slave) & O_NONBLOCK);
}

TEST(StdioLine, SeparateInputAndOutputArePolledThroughOneDescriptor) {
    // A BBS that gives the door two pipes: the kernel polls one descriptor
    // and still wakes for input and for writable output.
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    {
        StdioLine line({}, in[0], out[1]);
        EXPECT_NE(line.poll_fd(), in[0]);
        EXPECT_EQ(line.input_fd(), in[0]);
        EXPECT_EQ(line.output_fd(), out[1]);

        write_all(in[1], "hi");
        struct pollfd p = {line.poll_fd(), line.poll_events(), 0};
        ASSERT_EQ(poll(&p, 1, 2000), 1);
        line.on_ready(p.revents);
        EXPECT_EQ(line.take_input(), "hi");

        // Fill the output pipe until the line has to queue.
        std::string chunk(65536, 'z');
        for (int i = 0; i < 8 && line.queued() == 0; ++i) line.send(chunk);
        ASSERT_GT(line.queued(), 0u);
        p = {line.poll_fd(), line.poll_events(), 0};
        EXPECT_EQ(poll(&p, 1, 0), 0);   // nothing to do yet
        char buf[65536];
        ASSERT_GT(read(out[0], buf, sizeof buf), 0);   // the reader catches up
        p = {line.poll_fd(), line.poll_events(), 0};
        EXPECT_EQ(poll(&p, 1, 2000), 1);

        close(in[1]);   // end of input: the caller is gone
        EXPECT_TRUE(pump(line, [&] { return !line.carrier(); }));
    }
    close(in[0]);
    close(out[0]);
    close(out[1]);
}

TEST(StdioLine, InputFromAFileIsReadToItsEndWhateverTheOutput) {
    // Standard input from a file or /dev/null and output elsewhere (a
    // sysop trying the door with `< /dev/null > log`): the input is read
    // and its end is the caller gone, at once, not a wait for ever.
    char path[] = "/tmp/quortela_line_input_XXXXXX";
    int file = mkstemp(path);
    ASSERT_GE(file, 0);
    unlink(path);
    write_all(file, "typed\r");
    lseek(file, 0, SEEK_SET);
    const int null_fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(null_fd, 0);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    for (int in : {file, null_fd}) {
        StdioLine line({}, in, out[1]);
        std::string got;
        EXPECT_TRUE(pump(line, [&] {
            got += line.take_input();
            return !line.carrier();
        })) << (in == file ? "file" : "/dev/null");
        EXPECT_EQ(got, in == file ? "typed\r" : "");
    }
    close(file);
    close(null_fd);
    close(out[0]);
    close(out[1]);
}

TEST(StdioLine, HungUpTerminalIsLostCarrier) {
    Pty pty;
    StdioLine line({}, pty.slave, pty.slave);
    close(pty.master);
    pty.master = -1;
    EXPECT_TRUE(pump(line, [&] { return !line.carrier(); }));
    EXPECT_EQ(line.poll_fd(), -1);
}

// ---------------------------------------------------------------- sockets

TEST(FdLine, TelnetSocketEchoesIacAndStripsCommands) {
    SocketPair sp;
    FdLineOptions o;
    o.telnet = true;
    FdLine line(sp.line, sp.line, o);
    // The caller types a, FF (doubled on the wire), b with a NOP in between
    // and a NAWS report; the door gets a, FF, b.
    write_all(sp.peer, B({'a', 0xFF, 0xFF, 0xFF, 0xF1, 'b', 0xFF, 0xFA, 0x1F, 0, 80, 0, 24, 0xFF,
                          0xF0}));
    std::string keys = take_all(line, 3);
    EXPECT_EQ(keys, B({'a', 0xFF, 'b'}));
    ASSERT_NE(line.telnet(), nullptr);
    EXPECT_EQ(line.telnet()->window_cols(), 80);
    // The echo goes back with the FF doubled again.
    line.send(keys);
    line.flush(2000);
    EXPECT_EQ(read_some(sp.peer, 4), B({'a', 0xFF, 0xFF, 'b'}));
    // Requests are answered on the line.
    write_all(sp.peer, B({0xFF, 0xFB, 0x01}));
    pump(line, [&] { return false; }, 3);
    EXPECT_EQ(read_some(sp.peer, 3), B({0xFF, 0xFE, 0x01}));
}

TEST(FdLine, RawSocketPassesFfUntouched) {
    SocketPair sp;
    FdLine line(sp.line, sp.line, {});
    write_all(sp.peer, B({0xFF, 0xFB, 0x01}));
    EXPECT_EQ(take_all(line, 3), B({0xFF, 0xFB, 0x01}));
    line.send(B({0xFF}));
    line.flush(2000);
    EXPECT_EQ(read_some(sp.peer, 2, 200), B({0xFF}));
}

TEST(FdLine, Utf8CallerOverTelnet) {
    SocketPair sp;
    FdLineOptions o;
    o.telnet = true;
    o.utf8 = true;
    FdLine line(sp.line, sp.line, o);
    line.send("\xB3\xFF" "a");
    line.flush(2000);
    EXPECT_EQ(read_some(sp.peer, 6), "\u2502\u00A0a");
    // What the caller types comes as it was sent, telnet commands stripped:
    // the kit's key decoder reads UTF-8 whatever the charset.
    write_all(sp.peer, "\u00E9\xFF\xF1\r\n");
    EXPECT_EQ(take_all(line, 4), "\u00E9\r\n");
}

TEST(FdLine, PeerClosingIsLostCarrier) {
    SocketPair sp;
    FdLine line(sp.line, sp.line, {});
    write_all(sp.peer, "bye");
    close(sp.peer);
    sp.peer = -1;
    EXPECT_TRUE(pump(line, [&] { return !line.carrier(); }));
    EXPECT_EQ(line.take_input(), "bye");   // what came before the end is kept
    EXPECT_EQ(line.poll_fd(), -1);
    line.send("ignored");                   // no crash, nothing queued
    EXPECT_EQ(line.queued(), 0u);
}

TEST(FdLine, HangupEndsTheConnection) {
    SocketPair sp;
    FdLine line(sp.line, sp.line, {});
    line.send("last words");
    line.flush(2000);
    line.hangup();
    EXPECT_FALSE(line.carrier());
    EXPECT_EQ(read_some(sp.peer, 100), "last words");   // then end of file
    char c;
    EXPECT_EQ(read(sp.peer, &c, 1), 0);
}

TEST(FdLine, SlowCallerNeverBlocksSend) {
    SocketPair sp;
    int small = 4096;
    setsockopt(sp.line, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(sp.peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    FdLine line(sp.line, sp.line, {});
    // Far more than the socket and the queue hold, and nobody reads: every
    // send() returns (a blocking one would hang this test) and the queue
    // stays within its bound.
    std::string sent;
    for (int i = 0; i < 2000; ++i) {
        std::string chunk = std::to_string(i) + ":" + std::string(500, char('a' + i % 26)) + "\n";
        sent += chunk;
        line.send(chunk);
        EXPECT_LE(line.queued(), FdLine::kMaxQueue);
    }
    EXPECT_TRUE(line.carrier());
    EXPECT_GT(line.queued(), 0u);
    // Once the caller reads again, what arrives ends with the newest output.
    std::thread reader([&] {
        std::string got = read_some(sp.peer, sent.size(), 1000);
        ASSERT_GE(got.size(), FdLine::kMaxQueue / 2);
        EXPECT_EQ(got.substr(got.size() - 1000), sent.substr(sent.size() - 1000));
    });
    line.flush(10000);
    EXPECT_EQ(line.queued(), 0u);
    reader.join();
}

TEST(FdLine, EverythingQueuedGoesOutBeforeTheLineCloses) {
    SocketPair sp;
    int small = 4096;
    setsockopt(sp.line, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::string sent;
    for (int i = 0; i < 200; ++i) sent += std::to_string(i) + std::string(300, '.') + "\r\n";
    ASSERT_LT(sent.size(), FdLine::kMaxQueue);
    std::string got;
    std::thread reader([&] {
        // A slow caller: takes a little at a time until the end of file.
        char buf[512];
        for (;;) {
            ssize_t n = read(sp.peer, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
    });
    {
        FdLineOptions o;
        o.own_fds = true;
        FdLine line(sp.line, sp.line, o);
        sp.line = -1;   // the line closes it
        line.send(sent);
        EXPECT_GT(line.queued(), 0u);
        // No explicit flush: going away must not lose the queue.
    }
    reader.join();
    EXPECT_EQ(got, sent);
}

// A flush waits through the waiter it was given, in that waiter's clock: on
// a caller that reads nothing it gives up at its limit of that time, the
// output still queued and the line still up; with no time given it only
// writes what goes at once.
TEST(FdLine, AFlushWaitsWithTheGivenWaiterUntilItsLimit) {
    SocketPair sp;
    int small = 4096;
    setsockopt(sp.line, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    FakeClock clock;
    FakeWaiter waiter(clock);  // outlives the line, which flushes as it goes
    FdLine line(sp.line, sp.line, {});
    line.wait_with(clock, waiter);
    line.send(std::string(200000, 'x'));
    const size_t queued = line.queued();
    ASSERT_GT(queued, 0u);
    for (int limit : {0, 1500}) {
        SCOPED_TRACE(limit);
        const int64_t before = clock.now_ms();
        line.flush(limit);
        EXPECT_EQ(clock.now_ms() - before, limit);
        EXPECT_EQ(line.queued(), queued);
        EXPECT_TRUE(line.carrier());
    }
}

// What the far end has not read yet counts as unsent where the system
// tells (a Unix socket, a pipe), also once the line's own queue is empty.
TEST(FdLine, UnsentIsWhatTheFarEndHasNotReadYet) {
    {
        SocketPair sp;
        FdLine line(sp.line, sp.line, {});
        EXPECT_EQ(line.unsent(), 0u);
        line.send("last words");
        EXPECT_EQ(line.queued(), 0u);
        EXPECT_GT(line.unsent(), 0u);
        EXPECT_EQ(read_some(sp.peer, 10), "last words");
        EXPECT_EQ(line.unsent(), 0u);
    }
    {
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        {
            FdLine line(in[0], out[1], {});
            line.send("abc");
            EXPECT_EQ(line.unsent(), 3u);
            EXPECT_EQ(read_some(out[0], 3), "abc");
            EXPECT_EQ(line.unsent(), 0u);
        }
        for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    }
}

TEST(TcpLine, ListenAcceptsOneCallerOnLoopbackAndOffersEchoAndSga) {
    std::promise<int> port_promise;
    auto port_future = port_promise.get_future();
    std::unique_ptr<TcpLine> line;
    std::string error;
    FdLineOptions o;
    o.telnet = true;
    std::thread server([&] {
        line = TcpLine::accept_one("", "0", o, [&](int p) { port_promise.set_value(p); }, error);
    });
    int port = port_future.get();
    ASSERT_GT(port, 0);
    int c = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(c, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    server.join();
    ASSERT_NE(line, nullptr) << error;

    // Bound to 127.0.0.1 only.
    struct sockaddr_in local = {};
    socklen_t len = sizeof local;
    getsockname(line->input_fd(), reinterpret_cast<sockaddr *>(&local), &len);
    EXPECT_EQ(ntohl(local.sin_addr.s_addr), INADDR_LOOPBACK);
    // Keystrokes are not held back.
    int nodelay = 0;
    len = sizeof nodelay;
    getsockopt(line->output_fd(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &len);
    EXPECT_NE(nodelay, 0);

    EXPECT_EQ(read_some(c, 6), B({0xFF, 0xFB, 0x01, 0xFF, 0xFB, 0x03}));
    // The caller confirms; confirmations get no answer.
    write_all(c, B({0xFF, 0xFD, 0x01, 0xFF, 0xFD, 0x03}) + "hi");
    EXPECT_EQ(take_all(*line, 2), "hi");
    EXPECT_EQ(read_some(c, 1, 200), "");

    // Nobody else gets in: the listening socket is gone.
    int c2 = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(connect(c2, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    EXPECT_EQ(errno, ECONNREFUSED);
    close(c2);
    close(c);
}

// A free port on 127.0.0.1 for the tests that go through line_open.
int free_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(s, reinterpret_cast<sockaddr *>(&sa), &len);
    close(s);
    return ntohs(sa.sin_port);
}

TEST(TcpLine, ConnectsBackToTheBbs) {
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(ls, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(ls, 2), 0);
    socklen_t len = sizeof sa;
    getsockname(ls, reinterpret_cast<sockaddr *>(&sa), &len);
    int port = ntohs(sa.sin_port);

    // Raw by default: the BBS speaks telnet to the caller and hands the
    // caller's bytes through, so FF is plain data both ways. ",telnet"
    // doubles FF and strips commands. Nothing is announced either way.
    struct Case {
        const char *suffix;
        std::string sent_wire, typed_wire, keys;
    } cases[] = {
        {"", B({'o', 'k', 0xFF}), B({'a', 0xFF, 0xFB, 0x03}), B({'a', 0xFF, 0xFB, 0x03})},
        {",telnet", B({'o', 'k', 0xFF, 0xFF}), B({'a', 0xFF, 0xFF, 0xFF, 0xF1}), B({'a', 0xFF})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.suffix);
        KitOptions opts;
        opts.line_spec = "tcp:127.0.0.1:" + std::to_string(port) + c.suffix;
        bool local = true;
        std::string error;
        auto line = line_open(opts, DropInfo{}, local, error);
        ASSERT_NE(line, nullptr) << error;
        EXPECT_FALSE(local);
        int bbs = accept(ls, nullptr, nullptr);
        ASSERT_GE(bbs, 0);
        line->send(B({'o', 'k', 0xFF}));
        line->flush(2000);
        EXPECT_EQ(read_some(bbs, c.sent_wire.size()), c.sent_wire);
        write_all(bbs, c.typed_wire);
        EXPECT_EQ(take_all(*line, c.keys.size()), c.keys);
        close(bbs);
    }
    close(ls);

    // Nobody listening: an error, not a line.
    KitOptions opts;
    bool local = true;
    std::string error;
    opts.line_spec = "tcp:127.0.0.1:" + std::to_string(free_port());
    EXPECT_EQ(line_open(opts, DropInfo{}, local, error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(TcpLine, ListenThroughLineOpen) {
    int port = free_port();
    KitOptions opts;
    opts.line_spec = "listen:" + std::to_string(port) + ",raw";
    std::unique_ptr<Line> line;
    std::string error;
    bool local = true;
    std::thread server([&] { line = line_open(opts, DropInfo{}, local, error); });
    int c = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = false;
    for (int i = 0; i < 200 && !connected; ++i) {   // until the door listens
        connected = connect(c, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
        if (!connected) {
            close(c);
            c = socket(AF_INET, SOCK_STREAM, 0);
            usleep(10000);
        }
    }
    ASSERT_TRUE(connected);
    server.join();
    ASSERT_NE(line, nullptr) << error;
    EXPECT_FALSE(local);
    // ",raw": no negotiation, FF is plain data.
    line->send(B({0xFF}));
    line->flush(2000);
    EXPECT_EQ(read_some(c, 2, 300), B({0xFF}));
    close(c);
}

// ---------------------------------------------------------------- serial

TEST(SerialLine, RatesMapToStandardSpeeds) {
    struct Case {
        uint32_t bps, chosen;
        speed_t speed;
    };
    const Case cases[] = {
        {300, 300, B300},         {2400, 2400, B2400},     {9600, 9600, B9600},
        {14400, 9600, B9600},     {28800, 19200, B19200},  {33600, 19200, B19200},
        {38400, 38400, B38400},   {56000, 38400, B38400},  {57600, 57600, B57600},
        {115200, 115200, B115200}, {128000, 115200, B115200}, {10, 50, B50},
    };
    for (const auto &c : cases) {
        uint32_t chosen = 0;
        EXPECT_EQ(SerialLine::speed_for(c.bps, chosen), c.speed) << c.bps;
        EXPECT_EQ(chosen, c.chosen) << c.bps;
    }
}

// A pseudo-terminal stands in for the port: the settings can be checked,
// the modem lines (DCD, DTR) cannot.
TEST(SerialLine, Sets8N1WithHardwareFlowAtTheCallRate) {
    Pty pty;
    std::string error;
    auto line = SerialLine::open(pty.name, 19200, {}, error);
    ASSERT_NE(line, nullptr) << error;
    struct termios t;
    ASSERT_EQ(tcgetattr(line->input_fd(), &t), 0);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB | CLOCAL));
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
    EXPECT_TRUE(t.c_cflag & CREAD);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_iflag & (IXON | ICRNL));
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
    EXPECT_EQ(cfgetispeed(&t), speed_t(B19200));

    write_all(pty.master, "ATH\r");
    EXPECT_EQ(take_all(*line, 4), "ATH\r");
    line->send("RING");
    line->flush(2000);
    EXPECT_EQ(read_some(pty.master, 4), "RING");
    EXPECT_TRUE(line->carrier());
    line->hangup();
    EXPECT_FALSE(line->carrier());
}

TEST(SerialLine, MissingDeviceIsAnError) {
    std::string error;
    EXPECT_EQ(SerialLine::open("/nonexistent/ttyS9", 9600, {}, error), nullptr);
    EXPECT_NE(error.find("/nonexistent/ttyS9"), std::string::npos);
    EXPECT_EQ(SerialLine::open("/dev/null", 9600, {}, error), nullptr);   // no terminal
}

// ---------------------------------------------------------------- choice

// Standard input and output borrowed for the duration of a line_open call
// (a stdio line makes them non-blocking until it goes).
struct BorrowedStdio {
    int saved_in = dup(0), saved_out = dup(1);
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    BorrowedStdio() {
        fflush(stdout);
        if (pipe(in) != 0 || pipe(out) != 0) return;
        dup2(in[0], 0);
        dup2(out[1], 1);
    }
    ~BorrowedStdio() {
        dup2(saved_in, 0);
        dup2(saved_out, 1);
        for (int fd : {saved_in, saved_out, in[0], in[1], out[0], out[1]})
            if (fd >= 0) close(fd);
    }
};

enum class Got { Local, Stdio, Socket, Serial, Error };

struct Outcome {
    Got got = Got::Error;
    int in_fd = -1;
    bool telnet = false;
    std::string error;
};

Outcome choose(const KitOptions &opts, const DropInfo &drop) {
    Outcome o;
    BorrowedStdio stdio;
    bool local = false;
    auto line = line_open(opts, drop, local, o.error);
    if (local) {
        o.got = line ? Got::Error : Got::Local;
        return o;
    }
    if (!line) return o;
    o.in_fd = line->input_fd();
    if (dynamic_cast<StdioLine *>(line.get())) o.got = Got::Stdio;
    else if (dynamic_cast<SerialLine *>(line.get())) o.got = Got::Serial;
    else o.got = Got::Socket;
    if (auto *fd = dynamic_cast<FdLine *>(line.get())) o.telnet = fd->telnet() != nullptr;
    return o;
}

DropInfo door32(int type, int handle) {
    DropInfo d;
    d.door32_comm_type = type;
    d.door32_handle = handle;
    return d;
}

DropInfo dos_file(bool says_local, int com) {
    DropInfo d;
    d.says_local = says_local;
    d.com_port = com;
    return d;
}

TEST(LineOpen, ChoiceFromTheDropFile) {
    SocketPair sp;
    Pty pty;
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    KitOptions plain;
    KitOptions serial;
    // The pseudo-terminal's number as the pattern's %d: COM(n+1) is pts/n.
    int pts = std::stoi(pty.name.substr(pty.name.rfind('/') + 1));
    serial.serial_device = "/dev/pts/%d";

    struct Case {
        const char *name;
        KitOptions opts;
        DropInfo drop;
        Got want;
        bool telnet;
    };
    const Case cases[] = {
        {"DOOR32 telnet with a socket handle", plain, door32(2, sp.line), Got::Socket, true},
        {"DOOR32 telnet whose handle is no socket (Mystic's 2/0)", plain, door32(2, pipefd[0]),
         Got::Stdio, false},
        {"DOOR32 telnet without a handle (ENiGMA)", plain, door32(2, -1), Got::Stdio, false},
        {"DOOR32 telnet with a closed handle", plain, door32(2, 987), Got::Stdio, false},
        {"DOOR32 comm type 0 is not local (Synchronet stdio)", plain, door32(0, -1), Got::Stdio,
         false},
        {"DOS drop file saying COM0", plain, dos_file(true, 0), Got::Local, false},
        {"DOS drop file saying COM1: stdio, not /dev/ttyS0", plain, dos_file(false, 1), Got::Stdio,
         false},
        {"no drop file details", plain, DropInfo{}, Got::Stdio, false},
        {"configured serial device", serial, dos_file(false, pts + 1), Got::Serial, false},
        {"local wins over a configured serial device", serial, dos_file(true, 0), Got::Local, false},
        {"a telnet socket wins over a serial device", serial, door32(2, sp.line), Got::Socket, true},
    };
    for (const auto &c : cases) {
        Outcome o = choose(c.opts, c.drop);
        EXPECT_EQ(o.got, c.want) << c.name << " " << o.error;
        EXPECT_EQ(o.telnet, c.telnet) << c.name;
        if (c.want == Got::Socket) {
            EXPECT_EQ(o.in_fd, sp.line) << c.name;
        }
        if (c.want == Got::Stdio) {
            EXPECT_EQ(o.in_fd, 0) << c.name;
        }
    }
    close(pipefd[0]);
    close(pipefd[1]);
}

TEST(LineOpen, SerialPatternTakesTheDropFilePortLessOne) {
    Pty pty;
    int pts = std::stoi(pty.name.substr(pty.name.rfind('/') + 1));
    KitOptions opts;
    opts.serial_device = "/dev/pts/%d";
    DropInfo drop = dos_file(false, pts + 1);
    drop.baud = 2400;
    bool local = false;
    std::string error;
    auto line = line_open(opts, drop, local, error);
    ASSERT_NE(line, nullptr) << error;
    struct termios t;
    ASSERT_EQ(tcgetattr(line->input_fd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B2400));
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
    // Without a COM number from the drop file the 0-based configured port counts.
    line.reset();
    DropInfo configured;
    configured.port = pts;
    configured.baud = 2400;
    line = line_open(opts, configured, local, error);
    EXPECT_NE(line, nullptr) << error;
    line.reset();
    // A device that is not there is a fatal error, not a silent stdio line.
    opts.serial_device = "/nonexistent/tty%d";
    EXPECT_EQ(line_open(opts, dos_file(false, 2), local, error), nullptr);
    EXPECT_NE(error.find("/nonexistent/tty1"), std::string::npos) << error;
}

TEST(LineOpen, ExplicitLineWinsAndBadSpecsAreErrors) {
    SocketPair sp;
    KitOptions o;
    o.line_spec = "stdio";
    EXPECT_EQ(choose(o, dos_file(true, 0)).got, Got::Stdio);
    o.line_spec = "STDIO,telnet";
    EXPECT_TRUE(choose(o, DropInfo{}).telnet);
    o.line_spec = "local";
    EXPECT_EQ(choose(o, door32(2, sp.line)).got, Got::Local);

    o.line_spec = "fd:" + std::to_string(sp.line);
    Outcome fd = choose(o, DropInfo{});
    EXPECT_EQ(fd.got, Got::Socket);
    EXPECT_EQ(fd.in_fd, sp.line);
    EXPECT_TRUE(fd.telnet);
    o.line_spec = "fd:" + std::to_string(sp.line) + ",raw";
    EXPECT_FALSE(choose(o, DropInfo{}).telnet);

    Pty pty;
    o.line_spec = "serial:" + pty.name;
    EXPECT_EQ(choose(o, DropInfo{}).got, Got::Serial);

    for (const char *bad : {"bogus", "fd:", "fd:x1", "fd:987", "stdio,fancy", "tcp:nohost",
                            "tcp:127.0.0.1:99999", "serial", "listen:port"}) {
        o.line_spec = bad;
        Outcome r = choose(o, DropInfo{});
        EXPECT_EQ(r.got, Got::Error) << bad;
        EXPECT_FALSE(r.error.empty()) << bad;
    }
}

TEST(LineOpen, UsageNamesEveryModeAndTheDefaultRules) {
    std::string u = line_usage();
    for (const char *word : {"stdio", "fd:N", "serial:", "tcp:HOST:PORT", "listen:", "127.0.0.1",
                             ",raw", ",telnet", "DOOR32.SYS", "COM0", "comm type 0"})
        EXPECT_NE(u.find(word), std::string::npos) << word;
}

}  // namespace
