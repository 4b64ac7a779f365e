// The chat log: whole door runs with a scripted caller and a dated fake
// clock (split-screen and line-mode chats, every way out), and the log file
// itself (append-only, mode 0600, text as the screen shows it, one warning
// and then silence when the file cannot be had).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "term/screen.h"
#include "kit/chat_log.h"
#include "kit/kit_internal.h"
#include "tests/support/door_harness.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kEscape = 0x011B;
constexpr uint16_t kAltH = 0x2300;
constexpr uint16_t kAltD = 0x2000;
constexpr uint16_t kAltL = 0x2600;
const TimeOfDay kStart{14, 2, 0, 2, 2026, 12, 22};

std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

void sysop_types(DoorHarness &h, int64_t at, const std::string &keys) {
    for (unsigned char ch : keys) h.console().press_at(at, ch);
}

std::string row_of(const CallerScreen &s, int row) { return s.row_text(row); }

// A row of what the sysop's console shows.
std::string console_row(DoorHarness &h, int r) {
    std::string s;
    for (int c = 1; c <= 80; ++c) s += static_cast<char>(h.console().shown().at(r, c).ch);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// Both sides type, the sysop's line wraps (the word "you" moves), both send
// an action, the caller types CP437 letters, leaves a line unfinished, and
// the sysop's Escape ends the chat. "%d" is the node; the relative path is
// taken from the start directory although "DoorDir" moves the door away.
TEST(ChatLogRun, SplitScreenChatIsReadBackInOrder) {
    DoorHarness h(kStart);
    fs::create_directory(fs::path(h.dir()) / "sub");
    h.remote_caller();
    h.config_line("ChatLog chat%d.log");
    h.config_line("DoorDir sub");
    h.line().type_at(1000, "Hello sysop\r");
    sysop_types(h, 2000,
                "I will call you back tomorrow about the new file areas and the upload ratio you "
                "asked about\r");
    sysop_types(h, 61000, "/l");
    h.line().type_at(62000, "/w");
    h.line().type_at(63000, "caf\x82 \xB3x\x7f\r");   // DEL erases the x
    h.line().type_at(64000, "unfinished");
    h.console().press_at(65000, kEscape);
    EXPECT_EQ(h.run({"-N3"}), 10);

    EXPECT_EQ(split_lines(h.read_file("chat3.log")),
              (std::vector<std::string>{
                  "2026-12-22 14:02:00 Chat on node 3: John Smith (caller), Jane Doe (sysop)",
                  "14:02 John Smith: Hello sysop",
                  "14:02 Jane Doe: I will call you back tomorrow about the new file areas and the upload ratio",
                  "14:02 Jane Doe: you asked about",
                  "14:03 * Jane Doe laughs...",
                  "14:03 * John Smith winks at Jane Doe...",
                  "14:03 John Smith: caf\u00e9 \u2502",
                  "14:03 Chat ended: the sysop ended the chat",
              }));
    EXPECT_FALSE(fs::exists(fs::path(h.dir()) / "sub" / "chat3.log"));
}

// The line-mode chat: both sides' keys interleave on one line, and each side
// gets its own part of it; a word moved at the line's end starts the next.
TEST(ChatLogRun, LineModeChatKeepsTheSidesApart) {
    DoorHarness h(kStart);
    CallerSetup caller;
    caller.kind = CallerKind::Plain;
    h.remote_caller(caller);
    h.config_line("ChatLog chat.log");
    h.line().type_at(1000, "hello ");
    sysop_types(h, 2000, "hi");
    h.line().type_at(3000, "there\r");
    h.line().type_at(4000,
                     "Our new file areas open on Monday, and every upload until the end of the month "
                     "counts double\r");
    h.console().press_at(90000, kEscape);
    EXPECT_EQ(h.run({}), 10);

    EXPECT_EQ(split_lines(h.read_file("chat.log")),
              (std::vector<std::string>{
                  "2026-12-22 14:02:00 Chat on node 1: John Smith (caller), Jane Doe (sysop)",
                  "14:02 John Smith: hello there",
                  "14:02 Jane Doe: hi",
                  "14:02 John Smith: Our new file areas open on Monday, and every upload until the end of the",
                  "14:02 John Smith: month counts double",
                  "14:03 Chat ended: the sysop ended the chat",
              }));
}

// The kit's ways out end the chat in the log, named.
TEST(ChatLogRun, EveryWayOutIsNamed) {
    struct Case {
        const char *what;
        int minutes;
        const char *config;
        uint16_t sysop_key;  // 0: none
        bool hang_up;
        int errorlevel;
        const char *end;
    } const cases[] = {
        {"carrier lost", 45, "", 0, true, 1, "carrier lost"},
        {"hang-up key", 45, "", kAltH, false, 2, "the sysop hung up"},
        {"lock-out key", 45, "", kAltL, false, 2, "the sysop locked the caller out"},
        {"drop to the BBS", 45, "", kAltD, false, 5, "the sysop dropped the caller back to the BBS"},
        {"time used up", 1, "", 0, false, 3, "time used up"},
        {"inactivity", 45, "InactivityTimeout 30", 0, false, 4, "inactivity"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DoorHarness h(kStart);
        CallerSetup caller;
        caller.minutes = c.minutes;
        h.remote_caller(caller);
        h.config_line("ChatLog chat.log");
        if (*c.config) h.config_line(c.config);
        h.line().type_at(1000, "bye\r");
        if (c.sysop_key) h.console().press_at(2000, c.sysop_key);
        if (c.hang_up) {
            h.line().type_at(3000, "");  // the carrier drops once this is taken
            h.line().hang_up_when_done();
        }
        EXPECT_EQ(h.run({}), c.errorlevel);

        std::vector<std::string> log = split_lines(h.read_file("chat.log"));
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[1], "14:02 John Smith: bye");
        EXPECT_EQ(log[2].substr(5), std::string(" Chat ended: ") + c.end);
    }
}

// A log that cannot be opened: the chat goes on untouched, the sysop is told
// once on the status rows and, at the end, on standard error.
TEST(ChatLogRun, UnwritablePathLeavesTheChatWorking) {
    DoorHarness h(kStart);
    h.remote_caller();
    h.config_line("ChatLog missing/chat.log");
    h.line().type_at(1000, "still here\r");
    h.line().type_at(2000, "and here\r");
    h.line().type_at(3000, "");
    h.line().hang_up_when_done();
    testing::internal::CaptureStderr();
    int code = h.run({});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);

    CallerScreen s = h.caller_screen();
    EXPECT_EQ(row_of(s, 1), "still here");
    EXPECT_EQ(row_of(s, 2), "and here");
    const std::string warning = "No chat log for this call: cannot open " + h.dir() + "/missing/chat.log: ";
    EXPECT_EQ(err.find(warning), 0u) << err;
    EXPECT_EQ(err.find("chat log", warning.size()), std::string::npos) << err;
    // The status rows show what fits of it, still at the end of the chat.
    EXPECT_EQ(console_row(h, 25), warning.substr(0, 80));
    EXPECT_FALSE(s.contains("chat log"));
    EXPECT_EQ(h.sent().find("chat log"), std::string::npos);
    EXPECT_FALSE(fs::exists(fs::path(h.dir()) / "missing"));
}

// The log file on its own.
class ChatLogFile : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quortela_chatlog_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void use(const fs::path &path) {
        log.set_path(path.string(), [this](const std::string &w) { warnings.push_back(w); });
    }

    fs::path dir;
    ChatLog log;
    std::vector<std::string> warnings;
    TimeOfDay now{9, 5, 7, 1, 2027, 3, 1};
};

TEST_F(ChatLogFile, AppendsWithModeSixHundred) {
    const fs::path file = dir / "chat.log";
    mode_t old_mask = umask(022);
    use(file);
    log.begin(now, 2, "John", "Jane");
    log.end(now, "carrier lost");
    umask(old_mask);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second call appends behind what is there.
    ChatLog again;
    again.set_path(file.string(), nullptr);
    again.begin(now, 2, "John", "Jane");
    EXPECT_EQ(slurp(file), "2027-03-01 09:05:07 Chat on node 2: John (caller), Jane (sysop)\n"
                           "09:05 Chat ended: carrier lost\n"
                           "2027-03-01 09:05:07 Chat on node 2: John (caller), Jane (sysop)\n");
    EXPECT_TRUE(warnings.empty());
}

// Text is written as the screen shows it: CP437 as UTF-8, control bytes as
// their glyphs (so no escape sequence reaches a sysop who reads the file on
// a terminal), blanks at the end dropped, blank lines left out; the end of no
// chat writes nothing.
TEST_F(ChatLogFile, TextAsTheScreenShowsIt) {
    use(dir / "chat.log");
    log.end(now, "carrier lost");
    log.begin(now, 1, "J\x1b[2Jn", "\x84sa");
    log.line(now, "\x84sa", "\xe1 \xb0\xdb  ");
    log.line(now, "J", "   ");
    log.line(now, "J", "");
    log.action(now, "\x84sa laughs...");
    EXPECT_EQ(slurp(dir / "chat.log"),
              "2027-03-01 09:05:07 Chat on node 1: J\u2190[2Jn (caller), \u00e4sa (sysop)\n"
              "09:05 \u00e4sa: \u00df \u2591\u2588\n"
              "09:05 * \u00e4sa laughs...\n");
}

// A path that cannot be had warns once; nothing is tried again for the call,
// not even once the path could be had.
TEST_F(ChatLogFile, OneWarningThenSilence) {
    struct Case {
        const char *what;
        fs::path path;
        void (*prepare)(const fs::path &);
    } const cases[] = {
        {"missing directory", dir / "none" / "chat.log", [](const fs::path &) {}},
        {"a directory", dir / "adir", [](const fs::path &p) { fs::create_directory(p); }},
        {"a FIFO without a reader", dir / "fifo", [](const fs::path &p) { mkfifo(p.c_str(), 0600); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        warnings.clear();
        c.prepare(c.path);
        use(c.path);
        log.begin(now, 1, "John", "Jane");
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].find("No chat log for this call: "), 0u) << warnings[0];
        EXPECT_NE(warnings[0].find(c.path.string()), std::string::npos) << warnings[0];
        fs::create_directories(c.path.parent_path());
        log.line(now, "John", "hello");
        log.end(now, "carrier lost");
        EXPECT_EQ(warnings.size(), 1u);
    }
    EXPECT_FALSE(fs::exists(dir / "none" / "chat.log"));
}

}  // namespace

// A symbolic link at the log's name is refused with the notice a FIFO gets:
// the file it points to keeps its bytes, a dangling one creates nothing, and
// the check's description says the same.
TEST_F(ChatLogFile, ASymbolicLinkIsRefusedLikeAFifo) {
    mkfifo((dir / "fifo").c_str(), 0600);
    use(dir / "fifo");
    log.begin(now, 1, "John", "Jane");
    ASSERT_EQ(warnings.size(), 1u);
    const std::string fifo_notice = warnings[0];
    const std::string fifo_said = log.describe();

    std::ofstream(dir / "other.txt") << "theirs\n";
    struct Case {
        const char *what;
        fs::path target;
    } const cases[] = {
        {"a link to a file", dir / "other.txt"},
        {"a dangling link", dir / "made-by-the-link"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path link = dir / "fifo";  // the same name, so the notices compare whole
        fs::remove(link);
        fs::create_symlink(c.target, link);
        warnings.clear();
        use(link);
        log.begin(now, 1, "John", "Jane");
        log.line(now, "John", "hello");
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], fifo_notice);
        EXPECT_EQ(log.describe(), fifo_said);
    }
    EXPECT_EQ(slurp(dir / "other.txt"), "theirs\n");
    EXPECT_FALSE(fs::exists(dir / "made-by-the-link"));
}
