// Writing the caller's time back at exit: only the time fields change, in
// the file's own units and layout; the file is replaced atomically with its
// permissions; files that are input only, custom or unparsed stay untouched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <random>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/control.h"
#include "kit/drop_control.h"
#include "kit/dropfile/replace_file.h"
#include "kit/dropfile/session.h"
#include "tests/support/test_text.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Line n (from 1) of a CR LF text replaced.
std::string with_line(std::string text, int n, const std::string &value) {
    std::size_t pos = 0;
    for (int i = 1; i < n; ++i) pos = text.find("\r\n", pos) + 2;
    std::size_t end = text.find("\r\n", pos);
    return text.replace(pos, end - pos, value);
}

unsigned word_at(const std::string &b, std::size_t off) {
    return static_cast<unsigned char>(b[off]) | (static_cast<unsigned char>(b[off + 1]) << 8);
}

class WritebackTest : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        char tmpl[] = "/tmp/writeback_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        start();
    }
    void TearDown() override { fs::remove_all(dir); }
    void start() {
        od_control = OdControl{};
        dropfile_reset();
        std::snprintf(od_control.info_path, sizeof od_control.info_path, "%s", dir.c_str());
    }
    fs::path put(const std::string &name, const std::string &bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }
    std::vector<std::string> entries() {
        std::vector<std::string> out;
        for (const auto &e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// The door spent 10 of the caller's 45 minutes.
TEST_F(WritebackTest, OnlyTheTimeFieldsChange) {
    struct Case {
        const char *file;
        std::vector<std::pair<int, std::string>> changed;
    } cases[] = {
        {"DOOR.SYS", {{18, "2100"}, {19, "35"}}},
        {"DORINFO1.DEF", {{12, "35"}}},
        {"CHAIN.TXT", {{16, "2100.00"}}},
        {"SFDOORS.DAT", {{7, "35"}}},
        {"CALLINFO.BBS", {{5, "35"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove_all(dir);
        fs::create_directory(dir);
        start();
        std::string original = fixture(c.file);
        put(c.file, original);
        ASSERT_TRUE(dropfile_read());
        ASSERT_EQ(od_control.user_timelimit, 45);
        od_control.user_timelimit = 35;
        dropfile_write_back();
        std::string expect = original;
        for (const auto &[line, value] : c.changed) expect = with_line(expect, line, value);
        EXPECT_EQ(slurp(dir / c.file), expect);
        EXPECT_EQ(entries(), std::vector<std::string>{c.file});   // no temporary file left
    }
}

TEST_F(WritebackTest, LineEndingsPaddingAndTrailingBytesStay) {
    // LF and CR lines mixed, WWIV's padded seconds, a blank line, ^Z at the end.
    std::string chain = fixture("CHAIN.TXT");
    chain = with_line(chain, 16, "    2700.00");
    std::string mixed;
    int n = 0;
    std::size_t pos = 0;
    while (pos < chain.size()) {
        std::size_t e = chain.find("\r\n", pos);
        mixed += chain.substr(pos, e - pos) + (++n % 2 ? "\n" : "\r");
        pos = e + 2;
    }
    mixed += "\n\x1a";
    put("chain.txt", mixed);
    ASSERT_TRUE(dropfile_read());
    od_control.user_timelimit = 30;
    dropfile_write_back();
    std::string expect = mixed;
    expect.replace(expect.find("    2700.00"), 11, "    1800.00");
    EXPECT_EQ(slurp(dir / "chain.txt"), expect);
}

TEST_F(WritebackTest, SecondsStayWithinSixteenBits) {
    put("DOOR.SYS", with_line(with_line(fixture("DOOR.SYS"), 18, "32767"), 19, "600"));
    ASSERT_TRUE(dropfile_read());
    od_control.user_timelimit = 590;
    dropfile_write_back();
    std::string now = slurp(dir / "DOOR.SYS");
    EXPECT_EQ(now, with_line(with_line(fixture("DOOR.SYS"), 18, "32767"), 19, "590"));
}

TEST_F(WritebackTest, NegativeTimeIsWrittenAsNone) {
    put("DOOR.SYS", fixture("DOOR.SYS"));
    ASSERT_TRUE(dropfile_read());
    od_control.user_timelimit = -3;
    dropfile_write_back();
    EXPECT_EQ(slurp(dir / "DOOR.SYS"), with_line(with_line(fixture("DOOR.SYS"), 18, "0"), 19, "0"));
}

TEST_F(WritebackTest, PermissionsAreKept) {
    for (mode_t mode : {0640, 0604, 0600}) {
        SCOPED_TRACE(mode);
        start();
        fs::path p = put("DORINFO1.DEF", fixture("DORINFO1.DEF"));
        ASSERT_EQ(chmod(p.c_str(), mode), 0);
        ASSERT_TRUE(dropfile_read());
        od_control.user_timelimit = 20;
        dropfile_write_back();
        struct stat st {};
        ASSERT_EQ(stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_NE(slurp(p), fixture("DORINFO1.DEF"));
    }
}

TEST_F(WritebackTest, ALinkKeepsPointingAtTheRewrittenFile) {
    fs::create_directory(dir / "real");
    std::ofstream(dir / "real" / "DOOR.SYS", std::ios::binary) << fixture("DOOR.SYS");
    fs::create_symlink(dir / "real" / "DOOR.SYS", dir / "DOOR.SYS");
    ASSERT_TRUE(dropfile_read());
    od_control.user_timelimit = 35;
    dropfile_write_back();
    EXPECT_TRUE(fs::is_symlink(dir / "DOOR.SYS"));
    EXPECT_EQ(slurp(dir / "real" / "DOOR.SYS"),
              with_line(with_line(fixture("DOOR.SYS"), 18, "2100"), 19, "35"));
}

// WWIV's DOOR32.SYS carries seconds; the door reads them as such and still
// writes nothing back there.
TEST_F(WritebackTest, WwivDoor32IsReadInSecondsAndLeftAlone) {
    std::string wwiv = with_line(with_line(fixture("DOOR32.SYS"), 4, "WWIV 5.7.2"), 9, "1200");
    fs::path p = put("DOOR32.SYS", wwiv);
    ASSERT_TRUE(dropfile_read());
    EXPECT_EQ(od_control.user_timelimit, 20);
    od_control.user_timelimit = 5;
    dropfile_write_back();
    EXPECT_EQ(slurp(p), wwiv);
}

TEST_F(WritebackTest, Door32IsInputOnly) {
    fs::path p = put("DOOR32.SYS", fixture("DOOR32.SYS"));
    struct stat before {};
    ASSERT_EQ(stat(p.c_str(), &before), 0);
    ASSERT_TRUE(dropfile_read());
    od_control.user_timelimit = 5;
    od_control.user_security = 0;
    dropfile_write_back();
    struct stat after {};
    ASSERT_EQ(stat(p.c_str(), &after), 0);
    EXPECT_EQ(slurp(p), fixture("DOOR32.SYS"));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(WritebackTest, NothingIsWrittenWithoutAParsedFile) {
    std::string garbage = with_line(fixture("DOOR.SYS"), 10, "");   // no caller name
    fs::path p = put("DOOR.SYS", garbage);
    EXPECT_FALSE(dropfile_read());
    od_control.user_timelimit = 5;
    dropfile_write_back();
    EXPECT_EQ(slurp(p), garbage);

    // A good file that was never read is not written either.
    start();
    p = put("DOOR.SYS", fixture("DOOR.SYS"));
    od_control.user_timelimit = 5;
    dropfile_write_back();
    EXPECT_EQ(slurp(p), fixture("DOOR.SYS"));
}

TEST_F(WritebackTest, CustomDropFileIsNotWritten) {
    fs::path p = put("DOOR.SYS", fixture("DOOR.SYS"));
    ASSERT_TRUE(dropfile_read());
    od_control.od_info_type = INFO_CUSTOM;
    od_control.user_timelimit = 5;
    dropfile_write_back();
    EXPECT_EQ(slurp(p), fixture("DOOR.SYS"));
}

TEST_F(WritebackTest, UnchangedTimeLeavesTheFileAlone) {
    fs::path p = put("SFDOORS.DAT", fixture("SFDOORS.DAT"));
    struct stat before {};
    ASSERT_EQ(stat(p.c_str(), &before), 0);
    ASSERT_TRUE(dropfile_read());
    dropfile_write_back();
    struct stat after {};
    ASSERT_EQ(stat(p.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);   // not replaced
}

TEST_F(WritebackTest, AFileChangedOrRemovedMeanwhileIsLeftToItsOwner) {
    fs::path p = put("DOOR.SYS", fixture("DOOR.SYS"));
    ASSERT_TRUE(dropfile_read());
    std::string theirs = with_line(fixture("DOOR.SYS"), 10, "Someone Else");
    put("DOOR.SYS", theirs);
    od_control.user_timelimit = 5;
    dropfile_write_back();
    EXPECT_EQ(slurp(p), theirs);

    start();
    put("DOOR.SYS", fixture("DOOR.SYS"));
    ASSERT_TRUE(dropfile_read());
    fs::remove(p);
    od_control.user_timelimit = 5;
    dropfile_write_back();
    EXPECT_FALSE(fs::exists(p));   // not brought back
}

TEST_F(WritebackTest, SecondWriteBackCountsNothingTwice) {
    put("DORINFO1.DEF", fixture("DORINFO1.DEF"));
    put("EXITINFO.BBS", fixture("EXITINFO.BBS"));
    ASSERT_TRUE(dropfile_read());
    od_control.user_timelimit = 35;
    dropfile_write_back();
    dropfile_write_back();
    std::string x = slurp(dir / "EXITINFO.BBS");
    EXPECT_EQ(word_at(x, 721), 25u);
    EXPECT_EQ(word_at(x, 1293), 35u);
}

TEST_F(WritebackTest, ExitinfoMovesTheDoorTimeToElapsed) {
    struct Case {
        int left_after;
        unsigned elapsed, time_limit;
    } cases[] = {
        {35, 25, 35},   // 10 minutes in the door
        {45, 15, 45},   // none
        {50, 10, 50},   // the sysop gave 5
        {0, 60, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.left_after);
        fs::remove_all(dir);
        fs::create_directory(dir);
        start();
        put("DORINFO1.DEF", fixture("DORINFO1.DEF"));
        put("EXITINFO.BBS", fixture("EXITINFO.BBS"));
        ASSERT_TRUE(dropfile_read());
        ASSERT_EQ(od_control.od_info_type, INFO_EXITINFO);
        od_control.user_timelimit = int16_t(c.left_after);
        dropfile_write_back();
        std::string x = slurp(dir / "EXITINFO.BBS");
        ASSERT_EQ(x.size(), 2363u);
        EXPECT_EQ(word_at(x, 721), c.elapsed);
        EXPECT_EQ(word_at(x, 1293), c.time_limit);
        // Every other byte as the BBS wrote it.
        std::string expect = fixture("EXITINFO.BBS");
        expect.replace(721, 2, x.substr(721, 2));
        expect.replace(1293, 2, x.substr(1293, 2));
        EXPECT_EQ(x, expect);
        // DORINFO1.DEF gets the same time.
        EXPECT_EQ(slurp(dir / "DORINFO1.DEF"),
                  with_line(fixture("DORINFO1.DEF"), 12, std::to_string(c.left_after)));
    }
}

TEST_F(WritebackTest, ExitinfoTimeLimitNeverBelowZero) {
    std::string b = fixture("EXITINFO.BBS");
    b[1293] = 5;   // the BBS gave less than DORINFO1.DEF says
    b[1294] = 0;
    put("EXITINFO.BBS", b);
    put("DORINFO1.DEF", fixture("DORINFO1.DEF"));
    ASSERT_TRUE(dropfile_read());
    od_control.user_timelimit = 35;
    dropfile_write_back();
    std::string x = slurp(dir / "EXITINFO.BBS");
    EXPECT_EQ(word_at(x, 1293), 0u);
    EXPECT_EQ(word_at(x, 721), 25u);
}

TEST_F(WritebackTest, QuickBbsLayoutKeepsElapsedAndLimitConsistent) {
    // A 903-byte QuickBBS 2.9 record: name at 241, SecLvl 373, Elapsed 387,
    // TimeLimit 435.
    std::string b(903, '\0');
    std::string name = "John Smith";
    b[241] = char(name.size());
    b.replace(242, name.size(), name);
    b[373] = 50;
    b[387] = 15;
    b[435] = 60;
    put("EXITINFO.BBS", b);
    ASSERT_TRUE(dropfile_read());
    EXPECT_EQ(od_control.user_security, 50);
    od_control.user_timelimit = 50;
    od_control.user_security = 0;   // locked out
    dropfile_write_back();
    std::string x = slurp(dir / "EXITINFO.BBS");
    EXPECT_EQ(word_at(x, 387), 25u);
    EXPECT_EQ(word_at(x, 435), 50u);
    EXPECT_EQ(word_at(x, 373), 0u);
}

TEST_F(WritebackTest, ExitinfoOfUnknownLayoutIsNotWritten) {
    std::string b = fixture("EXITINFO.BBS").substr(0, 1500);
    fs::path p = put("EXITINFO.BBS", b);
    ASSERT_TRUE(dropfile_read());
    od_control.user_timelimit = 5;
    od_control.user_security = 0;
    dropfile_write_back();
    EXPECT_EQ(slurp(p), b);
}

TEST_F(WritebackTest, LockOutWritesSecurityZeroWhereTheFileHasIt) {
    struct Case {
        const char *file;
        int line;
    } cases[] = {
        {"DOOR.SYS", 15}, {"DORINFO1.DEF", 11}, {"CHAIN.TXT", 11}, {"SFDOORS.DAT", 11}, {"CALLINFO.BBS", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove_all(dir);
        fs::create_directory(dir);
        start();
        put(c.file, fixture(c.file));
        ASSERT_TRUE(dropfile_read());
        od_control.user_security = 0;   // what Alt-L leaves
        dropfile_write_back();
        EXPECT_EQ(slurp(dir / c.file), with_line(fixture(c.file), c.line, "0"));
    }
    // EXITINFO.BBS beside DORINFO1.DEF: its Security word too.
    fs::remove_all(dir);
    fs::create_directory(dir);
    start();
    put("DORINFO1.DEF", fixture("DORINFO1.DEF"));
    put("EXITINFO.BBS", fixture("EXITINFO.BBS"));
    ASSERT_TRUE(dropfile_read());
    od_control.user_security = 0;
    dropfile_write_back();
    std::string x = slurp(dir / "EXITINFO.BBS");
    EXPECT_EQ(word_at(x, 691), 0u);
    EXPECT_EQ(word_at(x, 721), 15u);   // no time spent
}

}  // namespace

// "DoorDir" changes the directory after the drop file was read: a file found
// through a relative path is still the one written back.
TEST_F(WritebackTest, ARelativePathStillReachesTheFileAfterAChangeOfDirectory) {
    fs::path file = put("DOOR.SYS", fixture("DOOR.SYS"));
    fs::path old_cwd = fs::current_path();
    fs::create_directory(dir / "elsewhere");
    fs::current_path(dir);
    od_control.info_path[0] = '\0';  // found in the current directory
    ASSERT_TRUE(dropfile_read());
    fs::current_path(dir / "elsewhere");
    od_control.user_timelimit = 35;
    dropfile_write_back();
    fs::current_path(old_cwd);
    EXPECT_EQ(slurp(file), with_line(with_line(fixture("DOOR.SYS"), 18, "2100"), 19, "35"));
    EXPECT_FALSE(fs::exists(dir / "elsewhere" / "DOOR.SYS"));
}

namespace {

// What a write-back in a child process reported, one line per file and one
// for a security level not saved: the child may give up rights or limit
// file sizes without touching the test process. `after`, when given, adds
// what the child sees once the write-back is done.
std::string write_back_in_child(const std::function<void()> &prepare,
                                const std::function<std::string()> &after = {}) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        prepare();
        dropfile::WriteBackResult r = dropfile_write_back();
        std::string out;
        for (const dropfile::WriteBackFailure &f : r.failures) out += f.file + ": " + f.reason + "\n";
        if (r.security_not_saved) out += "security " + std::to_string(*r.security_not_saved) + " not saved\n";
        if (after) out += after();
        ssize_t ignored = write(fds[1], out.data(), out.size());
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    std::string got;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return "child died";
    return got;
}

// The test's user may not write `dir` though DOOR.SYS in it is writable by
// anyone: root cannot be kept out by modes, so the child becomes nobody.
void no_write_access(const fs::path &dir) {
    if (geteuid() == 0) {
        chmod(dir.c_str(), 0755);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    } else {
        chmod(dir.c_str(), 0555);
    }
}

// A mount namespace of the calling process's own, where a file system
// mounted changes nothing outside it: as root directly, else as root of a
// new user namespace. False when the system allows neither.
bool own_mounts() {
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNS) != 0) return false;
    } else {
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        auto put_proc = [](const char *file, const std::string &text) {
            std::ofstream out(file);
            out << text;
            return bool(out.flush());
        };
        if (!put_proc("/proc/self/setgroups", "deny") ||
            !put_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !put_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// `dir` becomes a one-page file system holding `name` with `bytes`,
// read-only when asked; false when it cannot be had.
bool small_file_system_at(const fs::path &dir, const std::string &name, const std::string &bytes,
                          bool read_only) {
    if (!own_mounts() || mount("none", dir.c_str(), "tmpfs", 0, "size=4k,mode=0777") != 0) return false;
    {
        std::ofstream out(dir / name, std::ios::binary);
        out << bytes;
        if (!out.flush()) return false;
    }
    return !read_only || mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

}  // namespace

// A write-back that cannot be done says which file and why, leaves the file
// as the BBS wrote it and no temporary file beside it; a lock-out that did
// not reach the file is named too.
TEST_F(WritebackTest, AFailedWriteBackNamesTheFileAndTheReason) {
    struct Case {
        const char *name;
        std::function<void(const fs::path &)> in_child;
        bool lock_out;
        const char *report;
        const char *left = nullptr;   // DOOR.SYS afterwards when not as read
    } cases[] = {
        {"directory not writable", no_write_access, false, "DOOR.SYS: Permission denied\n"},
        {"lock-out into a directory not writable", no_write_access, true,
         "DOOR.SYS: Permission denied\nsecurity 0 not saved\n"},
        {"no room for the new file",
         [](const fs::path &) {
             signal(SIGXFSZ, SIG_IGN);
             struct rlimit small = {64, 64};
             setrlimit(RLIMIT_FSIZE, &small);
         },
         false, "DOOR.SYS: File too large\n"},
        {"changed by the BBS meanwhile",
         [](const fs::path &d) { std::ofstream(d / "DOOR.SYS", std::ios::binary) << "COM0:\r\n"; },
         true, "DOOR.SYS: changed by another program since the door started\nsecurity 0 not saved\n", "COM0:\r\n"},
        {"removed meanwhile", [](const fs::path &d) { fs::remove(d / "DOOR.SYS"); }, false,
         "DOOR.SYS: No such file or directory\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directory(dir);
        start();
        fs::path p = put("DOOR.SYS", fixture("DOOR.SYS"));
        chmod(p.c_str(), 0666);
        ASSERT_TRUE(dropfile_read());
        const std::string before = slurp(p);
        od_control.user_timelimit = 35;
        if (c.lock_out) od_control.user_security = 0;
        EXPECT_EQ(write_back_in_child([&] { c.in_child(dir); }), c.report);
        chmod(dir.c_str(), 0700);
        if (fs::exists(p)) {
            EXPECT_EQ(slurp(p), c.left ? std::string(c.left) : before);
            EXPECT_EQ(entries(), std::vector<std::string>{"DOOR.SYS"});
        } else {
            EXPECT_TRUE(entries().empty());
        }
    }
}

// A drop file swapped during the call for a symbolic link or for another
// file (a copy renamed over it) is not the file read, even with the same
// bytes: refused and named like any other failure, the swapped-in file and
// whatever a link points to left as they were.
TEST_F(WritebackTest, ADropFileSwappedMeanwhileIsRefused) {
    const std::string original = fixture("DOOR.SYS");
    struct Case {
        const char *name;
        void (*swap)(const fs::path &dir, const std::string &bytes);
        const char *report;
    } const cases[] = {
        {"a symbolic link to the same bytes",
         [](const fs::path &d, const std::string &bytes) {
             std::ofstream(d / "elsewhere", std::ios::binary) << bytes;
             fs::remove(d / "DOOR.SYS");
             fs::create_symlink(d / "elsewhere", d / "DOOR.SYS");
         },
         "DOOR.SYS: replaced by a symbolic link since the door started\n"},
        {"another file with the same bytes",
         [](const fs::path &d, const std::string &bytes) {
             std::ofstream(d / "elsewhere", std::ios::binary) << bytes;
             fs::rename(d / "elsewhere", d / "DOOR.SYS");
         },
         "DOOR.SYS: replaced by another file since the door started\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directory(dir);
        start();
        put("DOOR.SYS", original);
        ASSERT_TRUE(dropfile_read());
        c.swap(dir, original);
        struct stat before {};
        ASSERT_EQ(stat((dir / "DOOR.SYS").c_str(), &before), 0);
        od_control.user_timelimit = 35;
        EXPECT_EQ(write_back_in_child([] {}), c.report);
        struct stat after {};
        ASSERT_EQ(stat((dir / "DOOR.SYS").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(slurp(dir / "DOOR.SYS"), original);
    }
}

// The same on a real full disk and a real read-only mount (a file system of
// the test's own, seen by the child alone): the file as the BBS wrote it,
// nothing beside it, and the lock-out named.
TEST_F(WritebackTest, AFullOrReadOnlyFileSystemIsNamed) {
    const std::string original = fixture("DOOR.SYS");
    ASSERT_LT(original.size(), 4096u);   // one page holds it, none is left for its replacement
    pid_t probe = fork();
    if (probe == 0) _exit(small_file_system_at(dir, "DOOR.SYS", original, true) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(probe, &status, 0), probe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        GTEST_SKIP() << "no file system of the test's own can be mounted here";

    struct Case {
        const char *name;
        bool read_only;
        const char *reason;
    } cases[] = {
        {"full", false, "No space left on device"},
        {"read-only", true, "Read-only file system"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        put("DOOR.SYS", original);
        ASSERT_TRUE(dropfile_read());
        od_control.user_timelimit = 35;
        od_control.user_security = 0;
        const std::string seen = write_back_in_child(
            [&] {
                if (!small_file_system_at(dir, "DOOR.SYS", original, c.read_only)) _exit(3);
                // The copy on the mounted file system stands for the file
                // read: another inode would be refused before any write.
                struct stat st {};
                if (stat((dir / "DOOR.SYS").c_str(), &st) != 0) _exit(3);
                dropfile::drop_session.primary.identity.dev = st.st_dev;
                dropfile::drop_session.primary.identity.ino = st.st_ino;
            },
            [&] {
                std::string left;
                for (const std::string &name : entries()) left += " " + name;
                return "left:" + left + (slurp(dir / "DOOR.SYS") == original ? ", as read\n" : ", changed\n");
            });
        EXPECT_EQ(seen, std::string("DOOR.SYS: ") + c.reason + "\nsecurity 0 not saved\nleft: DOOR.SYS, as read\n");
        EXPECT_EQ(slurp(dir / "DOOR.SYS"), original);
    }
}

// Only the door's own leftovers go: named as its temporary files and older
// than this start. A newer one belongs to a write-back running now.
TEST_F(WritebackTest, StartUpRemovesOnlyStaleTemporaryFiles) {
    put("DOOR.SYS", fixture("DOOR.SYS"));
    const char *stale = ".DOOR.SYS.quortela-Ab3xYz";
    const char *running_now = ".DOOR.SYS.quortela-Qq9Rr8";
    const char *not_ours[] = {".DOOR.SYS.quortela-Ab3xY", "DOOR.SYS.quortela-Ab3xYz", ".DOOR.SYS.other-Ab3xYz",
                              ".DOOR.SYS.quortela-Ab3x_z"};
    auto aged = [&](const char *name, time_t offset) {
        fs::path f = put(name, "caller data");
        struct timespec times[2] = {{time(nullptr) + offset, 0}, {time(nullptr) + offset, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
    };
    aged(stale, -3600);
    aged(running_now, 3600);
    for (const char *n : not_ours) aged(n, -3600);

    ASSERT_TRUE(dropfile_read());
    std::vector<std::string> expect = {"DOOR.SYS", running_now};
    for (const char *n : not_ours) expect.push_back(n);
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(entries(), expect);

    for (const char *n : not_ours) EXPECT_FALSE(dropfile::is_replacement_name(n)) << n;
    EXPECT_TRUE(dropfile::is_replacement_name(stale));
}

// A write-back killed at any moment leaves DOOR.SYS whole (the old or the
// new contents) and at most a temporary file that the next start removes.
TEST_F(WritebackTest, AKillDuringTheWriteBackLeavesNothingTheNextStartKeeps) {
    const std::string original = fixture("DOOR.SYS");
    const std::string after35 = with_line(with_line(original, 18, "2100"), 19, "35");
    std::mt19937 random(12345);
    int leftovers = 0;
    for (int attempt = 0; attempt < 120; ++attempt) {
        fs::path p = put("DOOR.SYS", original);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            start();
            if (!dropfile_read()) _exit(1);
            ssize_t ignored = write(ready[1], "r", 1);
            (void)ignored;
            // 35 and 45 minutes in turn: every round replaces the file.
            for (int round = 0;; ++round) {
                od_control.user_timelimit = round % 2 ? 45 : 35;
                dropfile_write_back();
            }
        }
        close(ready[1]);
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        usleep(std::uniform_int_distribution<int>(0, 3000)(random));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);

        const std::string now = slurp(p);
        ASSERT_TRUE(now == original || now == after35) << "torn after attempt " << attempt;
        // The next start comes later than anything the killed one made.
        struct timespec newest {};
        for (const auto &e : fs::directory_iterator(dir)) {
            struct stat st {};
            ASSERT_EQ(lstat(e.path().c_str(), &st), 0);
            if (dropfile::is_replacement_name(e.path().filename().string())) ++leftovers;
            if (st.st_mtim.tv_sec > newest.tv_sec ||
                (st.st_mtim.tv_sec == newest.tv_sec && st.st_mtim.tv_nsec > newest.tv_nsec))
                newest = st.st_mtim;
        }
        for (;;) {
            struct timespec coarse {};
            clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
            if (coarse.tv_sec > newest.tv_sec || (coarse.tv_sec == newest.tv_sec && coarse.tv_nsec > newest.tv_nsec))
                break;
            usleep(1000);
        }
        start();
        ASSERT_TRUE(dropfile_read());
        ASSERT_EQ(entries(), std::vector<std::string>{"DOOR.SYS"}) << "after attempt " << attempt;
    }
    RecordProperty("temporary_files_left_by_kills", leftovers);
}
