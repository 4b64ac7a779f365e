// The web tool's console bridge against real doors, with browsers faked as
// the web server hands them over: the node list, a console opened and typed
// into, the Escape key, a newer attach taking over, a page's alert, and a
// door served by another user refused.
#include "sysop/web/console_bridge.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/browser_screen.h"
#include "tests/support/other_user.h"
#include "tests/support/proc_harness.h"

namespace {

using e2e::DoorRun;
using Json = nlohmann::json;

#if defined(QUORTELA_HAVE_VTERM)

const char kBar[] = "Top : John Smith  Bottom : Jane Doe";

// A browser as the web server gives it to the bridge: every message kept,
// the screen messages applied.
struct FakeBrowser : BrowserClient {
    std::vector<Json> got;
    BrowserScreen screen;
    void send(std::string json) override {
        Json m = Json::parse(json);  // the bridge sends nothing else
        if (m["t"] == "screen") {
            EXPECT_GE(screen.apply(m), 0) << json;
        }
        got.push_back(std::move(m));
    }
    // The last message of type `t`, null when none came.
    Json last(const std::string &t) const {
        for (auto it = got.rbegin(); it != got.rend(); ++it)
            if ((*it)["t"] == t) return *it;
        return nullptr;
    }
    // The node's entry in the last node list, null when it is not listed.
    Json node(int n) const {
        Json nodes = last("nodes");
        if (nodes.is_null()) return nullptr;
        for (const Json &e : nodes["nodes"])
            if (e["node"] == n) return e;
        return nullptr;
    }
};

std::string console_dir_in(const e2e::TempDir &tmp) {
    return tmp.path() + "/quortela-" + std::to_string(geteuid());
}

// The bridge on its io_context, driven while the door's side is pumped.
struct Bridge {
    boost::asio::io_context io;
    ConsoleBridge bridge;
    explicit Bridge(const e2e::TempDir &tmp) : bridge(io, ToolDirs{{console_dir_in(tmp)}, true}) {}
    void run() {
        io.restart();
        io.run_for(std::chrono::milliseconds(10));
    }
    bool wait(DoorRun &door, const std::function<bool()> &ok) {
        return door.wait([&] {
            run();
            return ok();
        });
    }
    void send(FakeBrowser &b, const Json &m) { bridge.receive(&b, m.dump()); }
};

bool start_door(DoorRun &run, const e2e::TempDir &tmp, int node, const std::vector<std::string> &config = {},
                const std::vector<std::string> &extra = {}) {
    run.drop_file("DOOR.SYS", e2e::door_sys());
    run.config(config);
    run.env("QUORTELA_TMPDIR", tmp.path());
    run.caller_on_stdio();
    run.console_as_configured();
    std::vector<std::string> args = {"-P" + run.dir().path(), "-N" + std::to_string(node)};
    args.insert(args.end(), extra.begin(), extra.end());
    return run.start(args);
}

TEST(WebBridge, ABrowserSeesTheNodeOpensItsConsoleAndChats) {
    e2e::TempDir tmp;
    DoorRun door;
    ASSERT_TRUE(start_door(door, tmp, 1)) << door.diagnostics();
    const std::string socket = console_dir_in(tmp) + "/node1.sock";
    ASSERT_TRUE(door.wait([&] { return access(socket.c_str(), F_OK) == 0; })) << door.diagnostics();
    Bridge bridge(tmp);
    FakeBrowser a;
    bridge.bridge.join(&a);
    ASSERT_FALSE(a.got.empty());
    EXPECT_EQ(a.got[0]["t"], "nodes") << "join tells the list at once";

    // At once, as a page opened by its link (#node=1) does: the door has
    // not said which node it is yet.
    bridge.send(a, {{"t", "open"}, {"node", 1}});
    ASSERT_TRUE(bridge.wait(door, [&] { return a.screen.row_text(11).find(kBar) != std::string::npos; }))
        << a.screen.dump() << door.diagnostics();
    EXPECT_TRUE(a.last("error").is_null()) << a.last("error");
    auto first = std::find_if(a.got.begin(), a.got.end(), [](const Json &m) { return m["t"] == "screen"; });
    ASSERT_NE(first, a.got.end());
    EXPECT_EQ((*first)["full"], true) << "the first screen is the whole one";

    ASSERT_TRUE(bridge.wait(door, [&] { return a.node(1)["sysop"] == true; })) << a.last("nodes");
    Json entry = a.node(1);
    EXPECT_EQ(entry["user"], "John Smith");
    EXPECT_EQ(entry["state"], "chat");
    EXPECT_GT(entry["minutes"].get<int>(), 0);
    EXPECT_FALSE(entry.contains("reason"));
    EXPECT_EQ(a.last("nodes")["problems"], Json::array());

    // Typed text reaches the caller and comes back to the browser as a
    // change; the caller's line comes to the browser too.
    size_t before = a.got.size();
    bridge.send(a, {{"t", "text"}, {"data", "hel\rlo"}});
    ASSERT_TRUE(bridge.wait(door, [&] { return door.caller_screen().row_text(13) == "hello"; }))
        << door.diagnostics();
    ASSERT_TRUE(bridge.wait(door, [&] { return a.screen.row_text(12) == "hello"; })) << a.screen.dump();
    for (size_t i = before; i < a.got.size(); ++i)
        if (a.got[i]["t"] == "screen") {
            EXPECT_EQ(a.got[i]["full"], false);
        }
    ASSERT_TRUE(door.caller().send("hi there"));
    ASSERT_TRUE(bridge.wait(door, [&] { return a.screen.row_text(0) == "hi there"; })) << a.screen.dump();

    // A second browser opens the node: the first is told it was taken over.
    FakeBrowser b;
    bridge.bridge.join(&b);
    bridge.send(b, {{"t", "open"}, {"node", 1}});
    ASSERT_TRUE(bridge.wait(door, [&] { return !a.last("detached").is_null(); })) << door.diagnostics();
    EXPECT_EQ(a.last("detached")["node"], 1);
    EXPECT_NE(a.last("detached")["text"].get<std::string>().find("taken over"), std::string::npos);
    ASSERT_TRUE(bridge.wait(door, [&] { return b.screen.contains(kBar); })) << b.screen.dump();

    // Its Escape ends the chat, and the door with it.
    bridge.send(b, {{"t", "key"}, {"key", "Escape"}});
    ASSERT_TRUE(bridge.wait(door, [&] { return !b.last("ended").is_null(); })) << door.diagnostics();
    EXPECT_EQ(b.last("ended")["node"], 1);
    EXPECT_EQ(door.wait_exit(), 10) << door.diagnostics();
    ASSERT_TRUE(bridge.wait(door, [&] { return b.node(1).is_null(); }));
    bridge.bridge.leave(&a);
    bridge.bridge.leave(&b);
}

// One console a browser: opening another node moves it there, and the door
// it leaves is let go (no sysop attached), not told it was taken over.
TEST(WebBridge, ASecondOpenMovesTheBrowsersConsole) {
    e2e::TempDir tmp;
    DoorRun one, two;
    ASSERT_TRUE(start_door(one, tmp, 1)) << one.diagnostics();
    ASSERT_TRUE(start_door(two, tmp, 2)) << two.diagnostics();
    Bridge bridge(tmp);
    FakeBrowser a;
    bridge.bridge.join(&a);
    ASSERT_TRUE(bridge.wait(one, [&] { return !a.node(1).is_null() && !a.node(2).is_null(); }))
        << a.last("nodes");
    bridge.send(a, {{"t", "open"}, {"node", 1}});
    ASSERT_TRUE(bridge.wait(one, [&] { return a.node(1)["sysop"] == true; })) << a.last("nodes");
    bridge.send(a, {{"t", "open"}, {"node", 2}});
    ASSERT_TRUE(bridge.wait(two, [&] { return a.node(2)["sysop"] == true && a.node(1)["sysop"] == false; }))
        << a.last("nodes");
    Json screen = a.last("screen");
    EXPECT_EQ(screen["node"], 2);
    EXPECT_TRUE(a.last("detached").is_null());
    EXPECT_TRUE(a.last("ended").is_null());
    // Its keys go to the node it shows now.
    bridge.send(a, {{"t", "text"}, {"data", "two"}});
    ASSERT_TRUE(bridge.wait(two, [&] { return two.caller_screen().row_text(13) == "two"; })) << two.diagnostics();
    one.caller().drain();
    EXPECT_EQ(one.caller_screen().row_text(13), "");
    // Leaving detaches.
    bridge.bridge.leave(&a);
    FakeBrowser b;
    bridge.bridge.join(&b);
    ASSERT_TRUE(bridge.wait(two, [&] { return b.node(2)["sysop"] == false; })) << b.last("nodes");
    bridge.bridge.leave(&b);
}

// Paging allowed all day, every day, with a long page.
std::vector<std::string> paging_all_day() {
    std::vector<std::string> config = {"PageDuration 100"};
    for (const char *day : {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"})
        config.push_back(std::string(day) + "PagingHours 0:00 23:59");
    return config;
}

TEST(WebBridge, APageRaisesTheAlertWithTheCallersReason) {
    if (e2e::last_minute_of_day()) GTEST_SKIP() << "paging hours end at 23:59";
    e2e::TempDir tmp;
    Bridge bridge(tmp);
    FakeBrowser a;
    bridge.bridge.join(&a);
    DoorRun door;
    ASSERT_TRUE(start_door(door, tmp, 5, paging_all_day(), {"-PAGE"})) << door.diagnostics();
    ASSERT_TRUE(bridge.wait(door, [&] { return !a.node(5).is_null(); })) << door.diagnostics();
    ASSERT_TRUE(door.wait([&] { return door.caller_text().find("Why ya wanna chat?") != std::string::npos; }));
    ASSERT_TRUE(door.caller().send("need a hand\r"));

    ASSERT_TRUE(bridge.wait(door, [&] { return !a.last("page").is_null(); })) << door.diagnostics();
    Json page = a.last("page");
    EXPECT_EQ(page["node"], 5);
    EXPECT_EQ(page["user"], "John Smith");
    EXPECT_EQ(page["reason"], "need a hand");
    ASSERT_TRUE(bridge.wait(door, [&] { return a.node(5)["state"] == "page-ringing"; }));
    EXPECT_EQ(a.node(5)["reason"], "need a hand");

    // The sysop takes the call from the browser: C, and the chat begins.
    bridge.send(a, {{"t", "open"}, {"node", 5}});
    ASSERT_TRUE(bridge.wait(door, [&] { return a.screen.contains("press [C] to chat"); })) << a.screen.dump();
    bridge.send(a, {{"t", "text"}, {"data", "C"}});
    ASSERT_TRUE(bridge.wait(door, [&] { return a.node(5)["state"] == "chat"; })) << a.screen.dump();
    EXPECT_FALSE(a.node(5).contains("reason")) << "the reason stays only while the page rings";
    ASSERT_TRUE(bridge.wait(door, [&] { return a.screen.contains(kBar); })) << a.screen.dump();
    EXPECT_EQ(std::count_if(a.got.begin(), a.got.end(), [](const Json &m) { return m["t"] == "page"; }), 1);
    bridge.bridge.leave(&a);
}

// A door's socket another user serves, in the sysop's own directory (only
// root could put it there): listed among the problems, never a node, and
// not a byte reaches it.
TEST(WebBridge, ADoorServedByAnotherUserIsRefused) {
    other_user::Accounts users;
    if (!users.possible()) GTEST_SKIP() << users.why_not();
    const other_user::Account *mallory = users.add("mal");
    ASSERT_NE(mallory, nullptr);
    e2e::TempDir tmp;
    chmod(tmp.path().c_str(), 0755);
    const std::string dir = console_dir_in(tmp), theirs = tmp.file("mal");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(chown(theirs.c_str(), mallory->uid, mallory->gid), 0);

    // Mallory's listener hands the test everything any client sends it.
    int heard[2];
    ASSERT_EQ(pipe(heard), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(heard[0]);
        if (!other_user::become(*mallory)) _exit(125);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, (theirs + "/x.sock").c_str(), sizeof addr.sun_path - 1);
        if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) _exit(3);
        std::vector<pollfd> fds = {{fd, POLLIN, 0}};
        for (;;) {
            poll(fds.data(), fds.size(), -1);
            if (fds[0].revents) fds.push_back({accept(fd, nullptr, nullptr), POLLIN, 0});
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                char buf[512];
                ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
                if (n > 0 && write(heard[1], buf, static_cast<size_t>(n)) < 0) _exit(4);
                if (n <= 0) {
                    close(fds[i].fd);
                    fds.erase(fds.begin() + static_cast<long>(i--));
                }
            }
        }
    }
    close(heard[1]);
    fcntl(heard[0], F_SETFL, O_NONBLOCK);
    struct Reap {
        pid_t pid;
        ~Reap() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reap{pid};
    for (int i = 0; i < 200 && access((theirs + "/x.sock").c_str(), F_OK) != 0; ++i) usleep(10000);
    ASSERT_EQ(rename((theirs + "/x.sock").c_str(), (dir + "/node1.sock").c_str()), 0);

    Bridge bridge(tmp);
    FakeBrowser a;
    bridge.bridge.join(&a);
    auto refused = [&] {
        Json nodes = a.last("nodes");
        for (const Json &p : nodes["problems"])
            if (p.get<std::string>().find("is served by user " + mallory->name) != std::string::npos) return true;
        return false;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!refused() && std::chrono::steady_clock::now() < deadline) bridge.run();
    ASSERT_TRUE(refused()) << a.last("nodes").dump();
    EXPECT_EQ(a.last("nodes")["nodes"], Json::array());
    bridge.send(a, {{"t", "open"}, {"node", 1}});
    ASSERT_FALSE(a.last("error").is_null());
    EXPECT_EQ(a.last("error")["text"], "node 1 has no door");
    // A few more rescans: still nothing sent to it.
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < deadline) bridge.run();
    char buf[64];
    EXPECT_LE(read(heard[0], buf, sizeof buf), 0) << "the other user's socket heard the bridge";
    close(heard[0]);
    bridge.bridge.leave(&a);
}

#endif

}  // namespace
