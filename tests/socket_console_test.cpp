#include "pc/socket_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "term/screen.h"
#include "pc/clock.h"
#include "pc/descriptor_reserve.h"
#include "tests/doubles/fake_clock.h"
#include "tests/doubles/fake_waiter.h"

namespace {

class SocketConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() writes the chosen name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/quortela-sock-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/console";
    }
    // The unlink comes before rmdir(), which removes only an empty directory. Its result is
    // ignored because in many tests the name is already gone by now.
    void TearDown() override {
        for (int fd : clients_) close(fd);
        console_.reset();
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }

    // On the fake clock unless `real_time` (a test that runs the door's
    // kernel in a thread of its own).
    void open_console(bool real_time = false) {
        std::string error;
        clock_ = real_time ? static_cast<Clock *>(&real_) : &fake_;
        waiter_ = real_time ? static_cast<Waiter *>(&real_waiter_) : &fake_waiter_;
        console_ = SocketConsole::open(path_, error, ColourMode::Ansi16, kNoConsoleGroup, clock_, waiter_);
        ASSERT_TRUE(console_) << error;
    }

    // connect() returns once the connection is in the listening socket's queue, so the same thread
    // can connect first and let the door accept it in the pump() that follows. The descriptor
    // belongs to clients_ from then on.
    int connect_client() {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // sun_path is a small fixed array (108 bytes on Linux). The test path is 33 characters
        // long, so it fits with its ending zero.
        std::strcpy(addr.sun_path, path_.c_str());
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        clients_.push_back(fd);
        pump();
        return fd;
    }

    // A raw client that says nothing: attached once the door has waited
    // for a message long enough.
    int connect_raw() {
        int fd = connect_client();
        pump_for();
        return fd;
    }

    bool send_all(int fd, const std::string &bytes) {
        // The size is cast to the signed type, so a failed write (-1) compares as unequal. A short
        // write counts as a failure too.
        return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // A tool's first message, and the door's time to read it.
    void announce(int fd, const wire::Fields &hello) {
        ASSERT_TRUE(send_all(fd, wire::message(hello)));
        // Five passes of at most 20 ms each, since accepting, reading, answering and closing need
        // not all happen in one pass.
        for (int i = 0; i < 5; ++i) pump();
    }

    // What the door's kernel does: wait on the console's descriptor, act.
    // On the fake clock the wait's time passes at once when nothing is ready.
    void pump(int wait_ms = 20) {
        int revents = wait_on(*waiter_, *console_, wait_ms);
        console_->on_ready(static_cast<short>(revents > 0 ? revents : 0));
    }

    // Pumps for `ms` of the clock's time: long enough for a client that
    // says nothing to count as a raw one.
    void pump_for(int ms = wire::kAnnounceMs + 100) {
        const int64_t end = clock_->now_ms() + ms;
        while (clock_->now_ms() < end) {
            const int64_t before = clock_->now_ms();
            pump(10);
            if (clock_->now_ms() == before) fake_.advance(10);  // busy: the time passes all the same
        }
    }

    // What the door has sent the client: the door runs in this thread, so
    // it is all there already.
    std::string read_client(int fd) {
        std::string out;
        char buf[65536];
        struct pollfd p = {fd, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }

    // A closed connection reads as 0 bytes. Output still unread makes this false, so drain the
    // client with read_client() first.
    bool closed_by_door(int fd) {
        char c;
        struct pollfd p = {fd, POLLIN, 0};
        return ::poll(&p, 1, 1000) == 1 && read(fd, &c, 1) == 0;
    }

    void close_client(int fd) {
        close(fd);
        // Taken off the list so that TearDown() does not close the number again, when it may
        // belong to another descriptor. The descriptor must be in clients_, since erasing end() is
        // undefined.
        clients_.erase(std::find(clients_.begin(), clients_.end(), fd));
    }

    std::string dir_, path_;
    std::vector<int> clients_;
    FakeClock fake_;
    RealClock real_;
    Clock *clock_ = &fake_;
    FakeWaiter fake_waiter_{fake_};
    RealWaiter real_waiter_;
    Waiter *waiter_ = &fake_waiter_;
    std::unique_ptr<SocketConsole> console_;
};

TEST_F(SocketConsoleTest, SocketIsOwnerOnly) {
    open_console();
    struct stat st;
    ASSERT_EQ(lstat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // On Linux, connecting needs write permission on the socket file, so mode 0600 shuts out other
    // ordinary users.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(console_->attached());
}

TEST_F(SocketConsoleTest, AttachGetsAFullRedrawThenChanges) {
    open_console();
    Screen s;
    s.write("before attach", 13);
    console_->show(s);  // nobody there: nothing to do

    int c = connect_raw();
    EXPECT_TRUE(console_->attached());
    console_->show(s);
    std::string first = read_client(c);
    // ESC [2J clears the whole terminal. Its presence marks a full redraw, and its absence in the
    // second output below shows that only changes were sent.
    EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(first.find("before attach"), std::string::npos);

    s.set_cursor(5, 1);
    s.write("live", 4);
    console_->show(s);
    std::string second = read_client(c);
    EXPECT_EQ(second.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(second.find("live"), std::string::npos);
}

// A client gets no screen before it has had its chance to say what it is,
// and what it said counts even when the door reads it only after that time.
TEST_F(SocketConsoleTest, NothingIsDrawnBeforeAClientHasSaidWhatItIs) {
    open_console();
    console_->set_status_source([] { return NodeStatus{4, "John Smith", DoorState::PageRinging, 30}; });
    Screen s;
    s.write("paging", 6);
    int raw = connect_client();
    console_->show(s);
    EXPECT_EQ(read_client(raw), "");
    EXPECT_FALSE(console_->attached());
    pump_for();
    console_->show(s);
    EXPECT_NE(read_client(raw).find("paging"), std::string::npos);
    close_client(raw);
    for (int i = 0; i < 10 && console_->attached(); ++i) pump();
    ASSERT_FALSE(console_->attached());

    // A question sent at once, read by the door well after the time for it.
    int asker = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path_.c_str());
    ASSERT_EQ(connect(asker, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    clients_.push_back(asker);
    ASSERT_TRUE(send_all(asker, wire::message({"nodes"})));
    pump(0);  // accepted; its message not yet read
    fake_.advance(wire::kAnnounceMs + 150);
    console_->key_waiting();  // the clock's work first, as a page's wait does
    pump();
    wire::Reader reader;
    std::string screen;
    reader.feed(read_client(asker), screen);
    EXPECT_EQ(screen, "");
    std::vector<wire::Fields> answer = reader.take();
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0], (wire::Fields{"state", "4", "page-ringing", "30", "0", "John Smith"}));
    EXPECT_FALSE(console_->attached());
}

// Two silent clients: the first gets the console, the second a refusal and a closed connection. An
// announced attach behaves differently and takes over, as a later test shows.
TEST_F(SocketConsoleTest, SecondSysopIsRefused) {
    open_console();
    int first = connect_client();
    int second = connect_client();
    pump_for();
    EXPECT_EQ(read_client(second), SocketConsole::kRefusal);
    EXPECT_TRUE(closed_by_door(second));
    EXPECT_TRUE(console_->attached());
    console_->bell();
    EXPECT_EQ(read_client(first), "\a");
}

TEST_F(SocketConsoleTest, KeysFromTheAttachedSysop) {
    open_console();
    int c = connect_client();
    // Six bytes for three keys: a letter, the three-byte sequence of the down arrow, and ESC h for
    // Alt-H. They are sent before the client has counted as raw and must not be lost.
    ASSERT_EQ(write(c, "c\x1b[B\x1bh", 6), 6);
    std::vector<uint16_t> keys;
    for (int i = 0; i < 50 && keys.size() < 3; ++i) {
        pump();
        while (console_->key_waiting()) keys.push_back(console_->read_key());
    }
    // The high byte is the PC scan code and the low byte the character: c is 0x2E and 0x63. The
    // arrow and Alt-H have no character, so their low byte is 0.
    EXPECT_EQ(keys, (std::vector<uint16_t>{0x2E63, 0x5000, 0x2300}));
}

TEST_F(SocketConsoleTest, DetachKeepsTheDoorAndReattachRedraws) {
    open_console();
    Screen s;
    s.write("screen", 6);
    int c = connect_raw();
    console_->show(s);
    read_client(c);
    close_client(c);
    for (int i = 0; i < 10 && console_->attached(); ++i) pump();
    EXPECT_FALSE(console_->attached());
    console_->bell();      // nobody to ring: nothing happens
    console_->show(s);

    int again = connect_raw();
    EXPECT_TRUE(console_->attached());
    // The Screen has not changed since the first client saw it. Sending only differences would
    // leave the new terminal empty, so each attach has to start from a clear.
    console_->show(s);
    std::string redraw = read_client(again);
    EXPECT_NE(redraw.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(redraw.find("screen"), std::string::npos);
}

TEST_F(SocketConsoleTest, NeverBlocksOnAClientThatDoesNotRead) {
    open_console();
    int c = connect_raw();
    std::mt19937 rng(3);
    Screen s;
    for (int frame = 0; frame < 300; ++frame) {
        for (int r = 1; r <= 23; ++r)
            for (int col = 1; col <= 80; ++col)
                s.set(r, col, Cell{static_cast<uint8_t>('a' + rng() % 26), static_cast<uint8_t>(rng())});
        console_->show(s);
        console_->bell();
    }
    s.set_cursor(24, 1);
    s.write("caught up", 9);
    console_->show(s);
    std::string all;
    for (int i = 0; i < 300 && all.find("caught up") == std::string::npos; ++i) {
        all += read_client(c);
        pump(0);
        console_->show(s);
    }
    EXPECT_NE(all.find("caught up"), std::string::npos);
    EXPECT_TRUE(console_->attached());
}

TEST_F(SocketConsoleTest, RestoreRemovesTheSocket) {
    open_console();
    connect_client();
    console_->restore();
    EXPECT_FALSE(console_->attached());
    struct stat st;
    EXPECT_NE(lstat(path_.c_str(), &st), 0);
    console_->restore();  // twice is fine
}

TEST_F(SocketConsoleTest, ARelativePathIsRemovedAfterAChangeOfDirectory) {
    char old_cwd[4096];
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    std::string error;
    // Relative to dir_, so this is the same file as path_, which the last check uses in its
    // absolute form.
    auto c = SocketConsole::open("console", error, ColourMode::Ansi16);
    ASSERT_TRUE(c) << error;
    // From here the bare name would mean /console, so restore() works only if the console can
    // still find the directory it was opened in.
    ASSERT_EQ(chdir("/"), 0);
    c->restore();
    struct stat st;
    EXPECT_NE(lstat(path_.c_str(), &st), 0);
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    ASSERT_EQ(chdir(old_cwd), 0);
}

TEST_F(SocketConsoleTest, EmergencyCleanupRemovesTheSocket) {
    open_console();
    // The function is given no console, so it has to find the path by itself. console_ still
    // exists and is destroyed in TearDown(), after its name has gone.
    socket_console_emergency_cleanup();
    struct stat st;
    EXPECT_NE(lstat(path_.c_str(), &st), 0);
}

// A socket bound at `path`; listening on it when `listening`.
int bind_at(const std::string &path, bool listening) {
    // The caller owns the descriptor. Closing it leaves the file at the path, which is how the
    // tests make a stale socket.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    if (listening) {
        EXPECT_EQ(listen(fd, 4), 0);
    }
    return fd;
}

TEST_F(SocketConsoleTest, StaleSocketIsReplacedButAnotherProgramsIsNot) {
    close(bind_at(path_, false));  // nobody listens, as a crashed run leaves it
    open_console();
    console_.reset();
    EXPECT_NE(access(path_.c_str(), F_OK), 0);

    // A program that listens there but is no door of this node: never taken.
    int other = bind_at(path_, true);
    std::string error;
    EXPECT_FALSE(SocketConsole::open(path_, error, ColourMode::Ansi16, kNoConsoleGroup, &fake_, &fake_waiter_));
    EXPECT_NE(error.find("in use"), std::string::npos);
    EXPECT_EQ(access(path_.c_str(), F_OK), 0);
    close(other);
}

TEST_F(SocketConsoleTest, ANewerDoorOfTheNodeTakesTheNameAndTheOlderEnds) {
    open_console(true);
    // The older door goes on running its kernel while the newer one starts.
    std::atomic<bool> stop{false};
    std::thread kernel([&] {
        while (!stop) pump(10);
    });
    std::string error;
    auto newer = SocketConsole::open(path_, error, ColourMode::Ansi16);
    stop = true;
    kernel.join();
    ASSERT_TRUE(newer) << error;
    EXPECT_TRUE(console_->replaced());
    EXPECT_FALSE(newer->replaced());

    // The older one ends and leaves the name alone: it is the newer's.
    console_->restore();
    int c = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path_.c_str());
    EXPECT_EQ(connect(c, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!newer->attached() && std::chrono::steady_clock::now() < until) {
        struct pollfd p = {newer->poll_fd(), newer->poll_events(), 0};
        newer->on_ready(::poll(&p, 1, std::max(newer->timeout_ms(), 1)) > 0 ? p.revents : 0);
    }
    EXPECT_TRUE(newer->attached());
    close(c);
    newer->restore();
    struct stat now {};
    EXPECT_NE(lstat(path_.c_str(), &now), 0);
}

TEST_F(SocketConsoleTest, TheSocketIsRemovedOnlyWhileItIsTheOneMade) {
    open_console();
    ASSERT_EQ(unlink(path_.c_str()), 0);
    // The same name, but a different file. Both ways of cleaning up must see that it is not the
    // socket they made; comparing the path alone would delete it.
    close(bind_at(path_, false));  // someone else's file of that name now
    socket_console_emergency_cleanup();
    console_->restore();
    struct stat st;
    EXPECT_EQ(lstat(path_.c_str(), &st), 0);
}

TEST_F(SocketConsoleTest, AnAttachAnnouncesItsTerminalAndANewerOneTakesOver) {
    open_console();
    console_->set_status_source([] { return NodeStatus{3, "John Smith", DoorState::Chat, 41}; });
    Screen s;
    s.write("chatting", 8);
    int first = connect_client();
    announce(first, {"attach", "100", "30", "24bit"});
    console_->show(s);
    std::string drawn = read_client(first);
    EXPECT_NE(drawn.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(drawn.find("chatting"), std::string::npos);
    EXPECT_NE(drawn.find("38;2;"), std::string::npos);  // direct colour, as announced

    int second = connect_client();
    announce(second, {"attach", "80", "25", "16"});
    EXPECT_TRUE(console_->attached());
    wire::Reader reader;
    std::string other;
    reader.feed(read_client(first), other);
    std::vector<wire::Fields> told = reader.take();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0][0], "detached");
    EXPECT_NE(told[0][1].find(SocketConsole::kTakenOver), std::string::npos);
    EXPECT_NE(told[0][1].find("Node 3"), std::string::npos);
    EXPECT_TRUE(closed_by_door(first));

    console_->show(s);
    std::string again = read_client(second);
    EXPECT_NE(again.find("chatting"), std::string::npos);
    EXPECT_EQ(again.find("38;2;"), std::string::npos);  // 16 colours
    ASSERT_EQ(write(second, "x", 1), 1);
    for (int i = 0; i < 50 && !console_->key_waiting(); ++i) pump();
    EXPECT_EQ(console_->read_key(), 0x2D78);
}

TEST_F(SocketConsoleTest, NodesAndWatchersNeverTakeTheConsole) {
    open_console();
    console_->set_status_source([] { return NodeStatus{2, "Ann\tLee", DoorState::PageRinging, 7}; });
    int sysop = connect_client();
    pump_for();
    int watcher = connect_client();
    announce(watcher, {"watch"});
    int asker = connect_client();
    announce(asker, {"nodes"});

    wire::Reader reader;
    std::string other;
    reader.feed(read_client(asker), other);
    EXPECT_EQ(reader.take(), (std::vector<wire::Fields>{{"state", "2", "page-ringing", "7", "1", "Ann Lee"}}));
    EXPECT_TRUE(other.empty());
    EXPECT_TRUE(closed_by_door(asker));

    console_->page_started("Ann Lee", "help me");
    reader.feed(read_client(watcher), other);
    EXPECT_EQ(reader.take(), (std::vector<wire::Fields>{{"page", "2", "Ann Lee", "help me"}}));
    EXPECT_TRUE(other.empty());
    console_->bell();
    EXPECT_EQ(read_client(sysop), "\a");  // still the one attached
}

// A watcher that comes while a page rings hears of it at once; once the
// page is over (answered, given up) a new watcher waits for the next one.
TEST_F(SocketConsoleTest, AWatcherThatComesWhileThePageRingsIsToldAtOnce) {
    open_console();
    DoorState state = DoorState::PagePrompt;
    console_->set_status_source([&] { return NodeStatus{6, "Bo Ek", state, 20}; });
    auto heard = [&](int fd) {
        wire::Reader reader;
        std::string other;
        reader.feed(read_client(fd), other);
        return reader.take();
    };
    int early = connect_client();
    announce(early, {"watch"});
    EXPECT_TRUE(heard(early).empty());

    state = DoorState::PageRinging;
    console_->page_started("Bo Ek", "lost my file");
    const std::vector<wire::Fields> page = {{"page", "6", "Bo Ek", "lost my file"}};
    EXPECT_EQ(heard(early), page);
    int late = connect_client();
    announce(late, {"watch"});
    EXPECT_EQ(heard(late), page);

    state = DoorState::Chat;
    int after = connect_client();
    announce(after, {"watch"});
    EXPECT_TRUE(heard(after).empty());
    EXPECT_FALSE(console_->attached());
}

TEST_F(SocketConsoleTest, ASmallTerminalGetsANoticeUntilItIsLargeEnough) {
    open_console();
    Screen s;
    s.write("the chat", 8);
    int c = connect_client();
    announce(c, {"attach", "60", "20", "16"});
    console_->show(s);
    std::string small = read_client(c);
    EXPECT_NE(small.find("QuOrTeLa needs an 80x24 console; this one is 60x20"), std::string::npos)
        << small;
    EXPECT_NE(small.find("or Ctrl-] to detach."), std::string::npos) << small;
    EXPECT_EQ(small.find("the chat"), std::string::npos);

    ASSERT_TRUE(send_all(c, wire::message({"size", "80", "25"})));
    for (int i = 0; i < 5; ++i) pump();
    console_->show(s);
    std::string large = read_client(c);
    EXPECT_NE(large.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(large.find("the chat"), std::string::npos);
}

// While the notice shows, the sysop cannot see what a key would do: none
// reaches the door, nor one still waiting for the door when the terminal
// shrank. Keys and resizes count in the order they came, also within one
// read.
TEST_F(SocketConsoleTest, NoKeyReachesTheDoorWhileTheNoticeShows) {
    open_console();
    Screen s;
    int c = connect_client();
    announce(c, {"attach", "80", "25", "16"});
    auto keys = [&] {
        for (int i = 0; i < 5; ++i) pump();
        std::string got;
        while (console_->key_waiting()) got += static_cast<char>(console_->read_key() & 0xFF);
        return got;
    };
    ASSERT_TRUE(send_all(c, "a" + wire::message({"size", "79", "24"}) + "cx\x1b" +
                                wire::message({"size", "80", "24"}) + "b"));
    EXPECT_EQ(keys(), "b");
    ASSERT_TRUE(send_all(c, "e"));
    EXPECT_EQ(keys(), "e");
    ASSERT_TRUE(send_all(c, wire::message({"size", "40", "30"})));
    ASSERT_TRUE(send_all(c, "C\x1b"));
    pump_for(600);  // a lone Escape would be one by now
    EXPECT_EQ(keys(), "");
    ASSERT_TRUE(send_all(c, wire::message({"size", "132", "43"}) + "d"));
    EXPECT_EQ(keys(), "d");
}

// A page that rings while the sysop's terminal is too small stays in sight:
// the notice shows it as `quortela watch` printed it.
TEST_F(SocketConsoleTest, TheNoticeKeepsARingingPageInSight) {
    open_console();
    DoorState state = DoorState::PageRinging;
    console_->set_status_source([&] { return NodeStatus{3, "Ann Lee", state, 20}; });
    console_->page_started("Ann Lee", "caf\x82 \x1b[2J");
    Screen s;
    int c = connect_client();
    announce(c, {"attach", "50", "10", "16"});
    console_->show(s);
    std::string notice = read_client(c);
    EXPECT_NE(notice.find("Node 3: Ann Lee pages: café ←[2J"), std::string::npos) << notice;
    EXPECT_NE(notice.find("QuOrTeLa needs an 80x24 console; this one is"), std::string::npos);
    EXPECT_NE(notice.find("50x10: resize to at least 80x24, or Ctrl-] to"), std::string::npos);
    // Every line of it within the 50 columns.
    for (size_t at = notice.find("H"); at != std::string::npos; at = notice.find("\x1b[", at + 1)) {
        size_t end = notice.find('\x1b', at + 1);
        std::string line = notice.substr(at + 1, end == std::string::npos ? end : end - at - 1);
        size_t chars = 0;
        for (char ch : line) chars += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
        EXPECT_LE(chars, 50u) << line;
    }
    // The page ends: the notice is drawn again without it.
    state = DoorState::Chat;
    console_->show(s);
    std::string after = read_client(c);
    EXPECT_NE(after.find("QuOrTeLa needs an 80x24 console"), std::string::npos) << after;
    EXPECT_EQ(after.find("pages:"), std::string::npos) << after;
    console_->show(s);
    EXPECT_EQ(read_client(c), "");
}

// At 24 rows the sysop gets rows 1 to 23 of the screen and the one-row
// status below them; the screen itself keeps its two status rows.
TEST_F(SocketConsoleTest, TwentyFourRowsShowTheOneRowStatus) {
    open_console();
    Screen s, row;
    s.write("the chat", 8);
    for (int c = 1; c <= 80; ++c) {
        s.set(23, c, Cell{'w', 0x07});
        s.set(24, c, Cell{'T', 0x70});
        s.set(25, c, Cell{'B', 0x70});
        row.set(24, c, Cell{'O', 0x1F});
    }
    const Screen before = s;
    int c = connect_client();
    announce(c, {"attach", "80", "24", "16"});
    console_->show(s, &row);
    std::string drawn = read_client(c);
    EXPECT_NE(drawn.find("the chat"), std::string::npos);
    EXPECT_NE(drawn.find(std::string(80, 'w')), std::string::npos);
    EXPECT_NE(drawn.find(std::string(80, 'O')), std::string::npos);
    EXPECT_EQ(drawn.find("TTTT"), std::string::npos);
    EXPECT_EQ(drawn.find("BBBB"), std::string::npos);
    EXPECT_EQ(drawn.find("\x1b[25;"), std::string::npos);  // nothing below row 24
    for (int r = 1; r <= 25; ++r)
        for (int col = 1; col <= 80; ++col) ASSERT_EQ(s.at(r, col), before.at(r, col));
    // A change to the one row alone is drawn.
    row.set(24, 5, Cell{'!', 0x1F});
    console_->show(s, &row);
    EXPECT_NE(read_client(c).find("!"), std::string::npos);
    // At 25 rows the screen's own status rows.
    ASSERT_TRUE(send_all(c, wire::message({"size", "80", "25"})));
    for (int i = 0; i < 5; ++i) pump();
    console_->show(s, &row);
    std::string full = read_client(c);
    EXPECT_NE(full.find(std::string(80, 'T')), std::string::npos);
    EXPECT_NE(full.find(std::string(80, 'B')), std::string::npos);
    EXPECT_EQ(full.find("OOOO"), std::string::npos);
}

TEST_F(SocketConsoleTest, MalformedMessagesAreIgnored) {
    // A first message that says nothing sensible: the client counts as raw.
    const std::vector<std::string> bad_hellos = {
        wire::message({"attach", "wide", "25", "16"}),
        wire::message({"attach", "80", "25", "4096"}),
        wire::message({"attach", "80"}),
        wire::message({"shout"}),
        std::string("\xff") + std::string(2 * wire::kMaxMessage, 'a') + "\n",
        "\xff" "attach\t80",  // never ended
    };
    // A message starts with the byte 0xFF and ends with a newline. The cases are a width that is
    // no number, an unknown colour count, missing fields, an unknown word, one over the length
    // limit and one without an end.
    for (const std::string &hello : bad_hellos) {
        SCOPED_TRACE(hello.substr(0, 20));
        open_console();
        Screen s;
        s.write("screen", 6);
        int c = connect_client();
        ASSERT_TRUE(send_all(c, hello));
        // The full waiting time is needed: the message that never ends can be given up only when
        // the time is over.
        pump_for();
        EXPECT_TRUE(console_->attached());
        console_->show(s);
        EXPECT_NE(read_client(c).find("screen"), std::string::npos);
        close_client(c);
        console_.reset();
    }

    // Inside an attach: a bad message is dropped, the keys around it count.
    open_console();
    int c = connect_client();
    announce(c, {"attach", "80", "25", "16"});
    // One write with three keys and two bad messages between them. Exactly the codes of a, b and c
    // must come out, so no byte of a dropped message may turn up as a key.
    ASSERT_TRUE(send_all(c, "a" + wire::message({"size", "-1", "25"}) + "b" +
                                wire::message({"what"}) + "c"));
    std::vector<uint16_t> keys;
    for (int i = 0; i < 50 && keys.size() < 3; ++i) {
        pump();
        while (console_->key_waiting()) keys.push_back(console_->read_key());
    }
    EXPECT_EQ(keys, (std::vector<uint16_t>{0x1E61, 0x3062, 0x2E63}));
}

TEST_F(SocketConsoleTest, AClientThatStopsReadingIsDetached) {
    open_console();
    int c = connect_raw();
    int small = 4096;
    setsockopt(c, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::mt19937 rng(5);
    Screen s;
    // Frames the client never reads, until the door gives it up.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Ends as soon as the door detaches the client. The 30 seconds turn a door that never does
    // into a failed check instead of a hang.
    while (console_->attached() && std::chrono::steady_clock::now() < deadline) {
        for (int r = 1; r <= 23; ++r)
            for (int col = 1; col <= 80; ++col)
                s.set(r, col, Cell{static_cast<uint8_t>('a' + rng() % 26), static_cast<uint8_t>(rng())});
        console_->show(s);
        // The door is pumped between frames here, unlike in the test of the client that catches
        // up, which must still be attached at the end.
        pump(50);
    }
    EXPECT_FALSE(console_->attached());
    // The console is free for the next sysop.
    int next = connect_raw();
    EXPECT_TRUE(console_->attached());
    (void)next;
}

TEST_F(SocketConsoleTest, OtherFilesAndBadPathsAreRefused) {
    // An ordinary file at the path: open() must refuse it and keep its four bytes, not remove it
    // as it does a stale socket.
    int fd = ::open(path_.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "keep", 4), 4);
    close(fd);
    std::string error;
    EXPECT_FALSE(SocketConsole::open(path_, error));
    EXPECT_NE(error.find("not a socket"), std::string::npos);
    struct stat st;
    ASSERT_EQ(lstat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4);  // untouched

    EXPECT_FALSE(SocketConsole::open("", error));
    // More than 200 characters do not fit into sun_path; a shortened name would put the socket
    // somewhere else.
    EXPECT_FALSE(SocketConsole::open(dir_ + "/" + std::string(200, 'x'), error));
    EXPECT_FALSE(SocketConsole::open("/nonexistent-dir/console", error));
}

// At most kMaxQuestions clients that have not said what they are: a new one
// closes the oldest. An attach that spoke is taken even as the oldest, and
// stays attached through more of them.
TEST_F(SocketConsoleTest, TheOldestQuestionGoesAndAnAttachAlwaysGetsIn) {
    open_console();
    const size_t n = SocketConsole::kMaxQuestions;
    int sysop = connect_client();
    ASSERT_TRUE(send_all(sysop, wire::message({"attach", "80", "25", "16"})));
    std::vector<int> silent;
    for (size_t i = 0; i < n; ++i) silent.push_back(connect_client());
    EXPECT_TRUE(console_->attached());
    for (size_t i = 0; i < n; ++i) silent.push_back(connect_client());
    // The first n silent ones were closed to make room; the last n wait.
    for (size_t i = 0; i < n; ++i) EXPECT_TRUE(closed_by_door(silent[i])) << i;
    EXPECT_TRUE(console_->attached());
    Screen screen;
    screen.write("still the sysop's", 17);
    console_->show(screen);
    EXPECT_NE(read_client(sysop).find("still the sysop's"), std::string::npos);
}

// At most kMaxWatchers watchers; the ones beyond are closed, the first keep
// hearing of a page.
TEST_F(SocketConsoleTest, WatchersBeyondTheLimitAreRefused) {
    open_console();
    const size_t n = SocketConsole::kMaxWatchers;
    std::vector<int> watchers;
    for (size_t i = 0; i < n + 3; ++i) {
        watchers.push_back(connect_client());
        announce(watchers.back(), {"watch"});
    }
    for (size_t i = n; i < n + 3; ++i) EXPECT_TRUE(closed_by_door(watchers[i])) << i;
    console_->page_started("John", "hi");
    for (size_t i = 0; i < n; ++i)
        EXPECT_NE(read_client(watchers[i]).find("page"), std::string::npos) << i;
}

// Out of descriptors, accept fails while connections stay queued: the
// console leaves its socket alone for a while instead of asking again at
// once, so a door waiting on it spends little CPU time; the reserve still
// gives the door a file to open. Run in a child, whose limit it sets.
TEST_F(SocketConsoleTest, OutOfDescriptorsTheConsoleBacksOff) {
    int report[2], go[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        close(go[1]);
        std::string error;
        auto c = SocketConsole::open(path_, error, ColourMode::Ansi16);
        if (!c) _exit(2);
        // A first look at the clock while descriptors are still free: the
        // sanitizers' type check of a first call needs one.
        (void)c->timeout_ms();
        int lowest_free = dup(0);
        close(lowest_free);
        struct rlimit none_left = {rlim_t(lowest_free), rlim_t(lowest_free)};
        if (setrlimit(RLIMIT_NOFILE, &none_left) != 0) _exit(3);
        if (write(report[1], "r", 1) != 1) _exit(4);
        for (;;) {
            struct pollfd fds[2] = {{c->poll_fd(), POLLIN, 0}, {go[0], POLLIN, 0}};
            int rc = ::poll(fds, 2, c->timeout_ms());
            if (rc > 0 && fds[1].revents) break;
            c->on_ready(rc > 0 ? fds[0].revents : 0);
        }
        struct rusage use {};
        getrusage(RUSAGE_SELF, &use);
        long cpu_ms = (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1000 +
                      (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1000;
        int opened;
        {
            DescriptorsInUse reserve;
            opened = ::open("/dev/null", O_RDONLY);
        }
        std::string out = std::to_string(cpu_ms) + " " + (opened >= 0 ? "opened" : "none");
        if (write(report[1], out.data(), out.size()) != ssize_t(out.size())) _exit(5);
        _exit(0);
    }
    close(report[1]);
    close(go[0]);
    char ready = 0;
    ASSERT_EQ(read(report[0], &ready, 1), 1);
    for (int i = 0; i < 4; ++i) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path_.c_str());
        connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        clients_.push_back(fd);
    }
    // A while of the child's waiting; only its CPU time is judged.
    ::poll(nullptr, 0, 1000);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    std::string got;
    char buf[64];
    for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
    int status = 0;
    waitpid(child, &status, 0);
    close(report[0]);
    close(go[1]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    long cpu_ms = std::stol(got);
    EXPECT_LT(cpu_ms, 300) << "CPU time of a second's wait";
    EXPECT_NE(got.find("opened"), std::string::npos) << got;
}

}  // namespace
