// Writing the caller's time back at exit: only the time fields change, in
// the file's own units and layout; the file is replaced atomically with its
// permissions; files that are input only, custom or unparsed stay untouched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/control.h"
#include "kit/drop_control.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
std::string fixture(const std::string &name) {
    return slurp(fs::path(QUORTELA_FIXTURES) / "dropfiles" / name);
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
