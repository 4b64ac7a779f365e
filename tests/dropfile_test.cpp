// Reading the standard drop files: every fixture with every field, the line
// endings and short forms BBSes really write, wrong values, and the search.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/control.h"
#include "kit/drop_control.h"
#include "kit/dropfile/fields.h"
#include "kit/dropfile/text_file.h"
#include "tests/support/test_text.h"

namespace fs = std::filesystem;

namespace {


// Lines of a CR LF fixture, without their endings.
std::vector<std::string> fixture_lines(const std::string &name) {
    std::vector<std::string> out;
    std::string all = fixture(name);
    std::size_t pos = 0;
    while (pos < all.size()) {
        // The last line needs its CR LF too, as pos moves on from the pair found. Two pairs in a
        // row give an empty string, so blank lines keep their place and out[n] is line n + 1 of
        // the file.
        std::size_t e = all.find("\r\n", pos);
        out.push_back(all.substr(pos, e - pos));
        pos = e + 2;
    }
    return out;
}

std::string join(const std::vector<std::string> &lines, const std::string &ending) {
    std::string s;
    // The last line gets an ending as well; a test that wants a file without one cuts it off
    // afterwards.
    for (const auto &l : lines) s += l + ending;
    return s;
}

// Gives each test a temporary directory of its own and points od_control.info_path at it. A test
// fills the directory with put() or copy(), calls dropfile_read() and checks od_control and
// drop_info. Tests that read more than once call fresh() in between, which clears od_control but
// leaves the files where they are.
class DropfileTest : public ::testing::Test {
protected:
    fs::path dir;
    fs::path old_cwd;

    void SetUp() override {
        od_control = OdControl{};
        dropfile_reset();
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/dropfile_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        old_cwd = fs::current_path();
        use_dir(dir);
    }
    void TearDown() override {
        // Some tests move into the test directory; the process must be out of it before it is
        // removed, or later tests would start in a directory that is gone.
        fs::current_path(old_cwd);
        fs::remove_all(dir);
    }
    // A new start-up reading from the test directory.
    void fresh() {
        od_control = OdControl{};
        use_dir(dir);
    }
    // Takes a file's path as well as a directory's, as InfoPathNamesTheFile does. A path longer
    // than the field is cut to fit and still ends in a zero byte.
    void use_dir(const fs::path &p) {
        std::snprintf(od_control.info_path, sizeof od_control.info_path, "%s", p.c_str());
    }
    fs::path put(const std::string &name, const std::string &bytes, const fs::path &in = {}) {
        fs::path p = (in.empty() ? dir : in) / name;
        // The unnamed stream closes at the end of this statement, so the bytes are written out
        // before the test reads them. An existing file of that name is replaced.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    fs::path copy(const std::string &name, const std::string &as = "") {
        return put(as.empty() ? name : as, fixture(name));
    }
    void age(const fs::path &p, int seconds) {
        struct timespec times[2];
        clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= seconds;
        // utimensat takes the access time first and the modification time second; both are set
        // back by the same amount.
        times[1] = times[0];
        ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    }
};

// --- each fixture, every field the format has ---

TEST_F(DropfileTest, DoorSys) {
    copy("DOOR.SYS");
    ASSERT_TRUE(dropfile_read());
    EXPECT_STREQ(od_control.user_name, "John Smith");
    EXPECT_STREQ(od_control.user_handle, "Smitty");
    EXPECT_STREQ(od_control.user_location, "Springfield, USA");
    EXPECT_STREQ(od_control.sysop_name, "Jane Doe");
    EXPECT_STREQ(od_control.system_name, "");
    EXPECT_EQ(od_control.user_timelimit, 45);
    EXPECT_EQ(od_control.user_security, 50);
    EXPECT_EQ(od_control.user_ansi, 1);
    EXPECT_EQ(od_control.user_avatar, 0);
    EXPECT_EQ(od_control.user_rip, 0);
    EXPECT_EQ(od_control.user_screen_length, 24);
    EXPECT_EQ(od_control.baud, 38400u);
    // port counts from 0 while drop_info.com_port keeps the file's own number, so COM1 gives 0
    // here and 1 below.
    EXPECT_EQ(od_control.port, 0);
    EXPECT_EQ(od_control.od_info_type, INFO_DOORSYS);
    EXPECT_EQ(drop_info.path, (dir / "DOOR.SYS").string());
    EXPECT_EQ(drop_info.com_port, 1);
    EXPECT_EQ(drop_info.node, 1);
    EXPECT_FALSE(drop_info.says_local);
    // -1 means the file gave no such value; 0 could not say that, being a possible handle.
    EXPECT_EQ(drop_info.door32_comm_type, -1);
    EXPECT_EQ(drop_info.door32_handle, -1);
}

TEST_F(DropfileTest, DorinfoAlone) {
    copy("DORINFO1.DEF");
    ASSERT_TRUE(dropfile_read());
    EXPECT_STREQ(od_control.system_name, "THE TEST BOARD");
    EXPECT_STREQ(od_control.sysop_name, "JANE DOE");
    EXPECT_STREQ(od_control.user_name, "JOHN SMITH");
    // The format has no handle, and the field stays empty instead of taking the name.
    EXPECT_STREQ(od_control.user_handle, "");
    EXPECT_STREQ(od_control.user_location, "SPRINGFIELD, USA");
    EXPECT_EQ(od_control.user_ansi, 1);
    EXPECT_EQ(od_control.user_avatar, 0);
    EXPECT_EQ(od_control.user_security, 50);
    EXPECT_EQ(od_control.user_timelimit, 45);
    EXPECT_EQ(od_control.baud, 38400u);
    EXPECT_EQ(od_control.port, 0);
    EXPECT_EQ(od_control.od_info_type, INFO_DORINFO);
    EXPECT_EQ(drop_info.com_port, 1);
    // The 1 in the file's name is not taken for a node number: the file itself names none.
    EXPECT_EQ(drop_info.node, -1);
}

TEST_F(DropfileTest, DorinfoWithExitinfo) {
    copy("DORINFO1.DEF");
    copy("EXITINFO.BBS");
    ASSERT_TRUE(dropfile_read());
    // The type tells that EXITINFO was merged in, while the path stays that of the DORINFO file
    // the reading began with.
    EXPECT_EQ(od_control.od_info_type, INFO_EXITINFO);
    EXPECT_EQ(drop_info.path, (dir / "DORINFO1.DEF").string());
    // DORINFO's own fields stay; EXITINFO adds the extended ones.
    EXPECT_STREQ(od_control.user_name, "JOHN SMITH");
    EXPECT_STREQ(od_control.user_handle, "Smitty");
    EXPECT_EQ(od_control.user_timelimit, 45);
    EXPECT_EQ(od_control.user_security, 50);
    // The attribute byte is passed on as it stands. 0x0E is the ANSI bit 0x08 with 0x02 and 0x04
    // besides; ExitinfoFlags leaves 0x08 alone and page pausing goes off.
    EXPECT_EQ(od_control.user_attribute, 0x0E);
    EXPECT_EQ(od_control.od_page_pausing, 1);
    EXPECT_EQ(od_control.user_ansi, 1);
    EXPECT_EQ(od_control.user_avatar, 0);
    EXPECT_EQ(od_control.user_rip, 0);
    EXPECT_EQ(od_control.user_screen_length, 24);
    EXPECT_EQ(od_control.user_wantchat, 0);
}

TEST_F(DropfileTest, ChainTxt) {
    copy("CHAIN.TXT");
    ASSERT_TRUE(dropfile_read());
    EXPECT_STREQ(od_control.user_name, "JOHN SMITH");
    EXPECT_STREQ(od_control.user_handle, "SMITTY");
    EXPECT_STREQ(od_control.user_location, "");
    EXPECT_STREQ(od_control.system_name, "The Test Board");
    EXPECT_STREQ(od_control.sysop_name, "Jane Doe");
    // This format counts the time left in seconds with a fraction, so it is divided by 60 whatever
    // its size.
    EXPECT_EQ(od_control.user_timelimit, 45);   // 2700.00 seconds
    EXPECT_EQ(od_control.user_security, 50);
    EXPECT_EQ(od_control.user_ansi, 1);
    EXPECT_EQ(od_control.user_screen_length, 24);
    EXPECT_EQ(od_control.baud, 38400u);
    EXPECT_EQ(od_control.port, 0);
    EXPECT_EQ(od_control.od_info_type, INFO_CHAINTXT);
    EXPECT_FALSE(drop_info.says_local);
    EXPECT_EQ(drop_info.com_port, 1);
}

TEST_F(DropfileTest, Sfdoors) {
    copy("SFDOORS.DAT");
    ASSERT_TRUE(dropfile_read());
    EXPECT_STREQ(od_control.user_name, "John Smith");
    EXPECT_STREQ(od_control.user_location, "Springfield, USA");
    EXPECT_EQ(od_control.user_timelimit, 45);
    EXPECT_EQ(od_control.user_security, 50);
    EXPECT_EQ(od_control.user_ansi, 1);
    EXPECT_EQ(od_control.baud, 38400u);
    EXPECT_EQ(od_control.port, 0);
    EXPECT_EQ(od_control.od_info_type, INFO_SFDOORS);
    // The node comes from inside the file here, unlike DORINFO, which leaves it at -1.
    EXPECT_EQ(drop_info.node, 1);
    EXPECT_EQ(drop_info.com_port, 1);
    EXPECT_FALSE(drop_info.says_local);
}

TEST_F(DropfileTest, Callinfo) {
    copy("CALLINFO.BBS");
    ASSERT_TRUE(dropfile_read());
    EXPECT_STREQ(od_control.user_name, "John Smith");
    EXPECT_STREQ(od_control.user_location, "Springfield, USA");
    EXPECT_EQ(od_control.user_security, 50);
    EXPECT_EQ(od_control.user_timelimit, 45);
    EXPECT_EQ(od_control.user_ansi, 1);
    EXPECT_EQ(od_control.user_screen_length, 24);
    EXPECT_EQ(od_control.baud, 38400u);
    EXPECT_EQ(od_control.port, 0);
    EXPECT_EQ(od_control.od_info_type, INFO_CALLINFO);
    EXPECT_EQ(drop_info.node, 1);
    EXPECT_EQ(drop_info.com_port, 1);
    EXPECT_FALSE(drop_info.says_local);
}

TEST_F(DropfileTest, Door32) {
    copy("DOOR32.SYS");
    ASSERT_TRUE(dropfile_read());
    EXPECT_STREQ(od_control.user_name, "John Smith");
    EXPECT_STREQ(od_control.user_handle, "Smitty");
    EXPECT_STREQ(od_control.system_name, "");   // line 4 is the software, not the board
    EXPECT_EQ(od_control.user_security, 50);
    EXPECT_EQ(od_control.user_timelimit, 45);
    EXPECT_EQ(od_control.user_ansi, 1);
    EXPECT_EQ(od_control.baud, 38400u);
    EXPECT_EQ(od_control.od_info_type, INFO_DOOR32);
    EXPECT_EQ(drop_info.door32_comm_type, 2);
    EXPECT_EQ(drop_info.door32_handle, 3);
    EXPECT_EQ(drop_info.node, 1);
    EXPECT_FALSE(drop_info.says_local);
}

TEST_F(DropfileTest, ExitinfoAlone) {
    copy("EXITINFO.BBS");
    ASSERT_TRUE(dropfile_read());
    // With no DORINFO beside it, name, location and rate come from this file too, so the name has
    // its mixed case here and not the capitals seen in DorinfoWithExitinfo.
    EXPECT_STREQ(od_control.user_name, "John Smith");   // not SysInfo.LastCaller
    EXPECT_STREQ(od_control.user_handle, "Smitty");
    EXPECT_STREQ(od_control.user_location, "Springfield, USA");
    EXPECT_EQ(od_control.user_timelimit, 45);
    EXPECT_EQ(od_control.user_security, 50);
    EXPECT_EQ(od_control.user_attribute, 0x0E);
    EXPECT_EQ(od_control.user_ansi, 1);
    EXPECT_EQ(od_control.user_screen_length, 24);
    EXPECT_EQ(od_control.baud, 38400u);
    EXPECT_EQ(od_control.od_info_type, INFO_EXITINFO);
}

TEST_F(DropfileTest, ExitinfoFlags) {
    // Single bytes are changed in place, at offsets from 0, so the file keeps its full size; a
    // record of another size would give up little more than the name.
    std::string b = fixture("EXITINFO.BBS");
    b[676] = 0x02;   // Attribute2: AVATAR
    b[2276] = 1;     // RIPmode
    b[1317] = 1;     // WantChat
    b[675] = 0x08;   // ANSI, no clear screen, no more-prompt
    put("EXITINFO.BBS", b);
    ASSERT_TRUE(dropfile_read());
    EXPECT_EQ(od_control.user_avatar, 1);
    EXPECT_EQ(od_control.user_rip, 1);
    EXPECT_EQ(od_control.user_wantchat, 1);
    EXPECT_EQ(od_control.user_attribute, 0x08);
    EXPECT_EQ(od_control.od_page_pausing, 0);
}

// --- line endings, short forms, blank lines ---

TEST_F(DropfileTest, EveryLineEndingReadsAlike) {
    auto lines = fixture_lines("DOOR.SYS");
    std::string mixed;
    // The endings go round in threes: CR LF, LF, CR. An empty line straight after a CR would run
    // together with it into CR CR LF, which counts as one ending, and every later field would move
    // up a line.
    for (std::size_t i = 0; i < lines.size(); ++i) mixed += lines[i] + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"LF", join(lines, "\n")},
        {"CR", join(lines, "\r")},
        {"CR CR LF", join(lines, "\r\r\n")},
        {"mixed", mixed},
        {"no final ending", join(lines, "\r\n").substr(0, join(lines, "\r\n").size() - 2)},
        {"DOS end-of-file mark", join(lines, "\r\n") + "\x1a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        // Each case replaces the file of the one before, so the directory needs no clearing.
        put("DOOR.SYS", c.bytes);
        ASSERT_TRUE(dropfile_read());
        EXPECT_STREQ(od_control.user_name, "John Smith");
        EXPECT_STREQ(od_control.user_location, "Springfield, USA");
        EXPECT_EQ(od_control.user_security, 50);
        EXPECT_EQ(od_control.user_timelimit, 45);
        EXPECT_EQ(od_control.user_screen_length, 24);
        EXPECT_STREQ(od_control.user_handle, "Smitty");   // line 36: counting stayed right
        EXPECT_STREQ(od_control.sysop_name, "Jane Doe");
    }
}

TEST_F(DropfileTest, BlankLinesInTheMiddleAreFields) {
    auto lines = fixture_lines("DOOR.SYS");
    // Security and time stand on later lines. A reader that skipped blank lines would take each of
    // them from one line too far down.
    lines[10] = "";   // line 11, location
    put("DOOR.SYS", join(lines, "\n"));
    ASSERT_TRUE(dropfile_read());
    EXPECT_STREQ(od_control.user_location, "");
    EXPECT_EQ(od_control.user_security, 50);
    EXPECT_EQ(od_control.user_timelimit, 45);
}

TEST_F(DropfileTest, ShortForms) {
    {
        SCOPED_TRACE("31-line DOOR.SYS");
        auto lines = fixture_lines("DOOR.SYS");
        lines.resize(31);
        put("DOOR.SYS", join(lines, "\r\n"));
        ASSERT_TRUE(dropfile_read());
        EXPECT_STREQ(od_control.user_name, "John Smith");
        EXPECT_EQ(od_control.user_timelimit, 45);
        EXPECT_STREQ(od_control.user_handle, "");
        EXPECT_STREQ(od_control.sysop_name, "");
        fs::remove(dir / "DOOR.SYS");
    }
    {
        SCOPED_TRACE("31 lines and 21 empty ones");
        fresh();
        auto lines = fixture_lines("DOOR.SYS");
        lines.resize(31);
        lines.resize(52, "");
        put("DOOR.SYS", join(lines, "\r\n"));
        ASSERT_TRUE(dropfile_read());
        EXPECT_EQ(od_control.user_timelimit, 45);
        EXPECT_STREQ(od_control.user_handle, "");
        // DOOR.SYS is preferred to DORINFO1.DEF and would be read in its place in the next block.
        fs::remove(dir / "DOOR.SYS");
    }
    {
        SCOPED_TRACE("DORINFO without line 13");
        fresh();
        auto lines = fixture_lines("DORINFO1.DEF");
        lines.resize(12);
        put("DORINFO1.DEF", join(lines, "\n"));
        ASSERT_TRUE(dropfile_read());
        EXPECT_STREQ(od_control.user_name, "JOHN SMITH");
        EXPECT_EQ(od_control.user_timelimit, 45);
        // DORINFO comes before CHAIN.TXT in the search, so this file has to go as well.
        fs::remove(dir / "DORINFO1.DEF");
    }
    {
        SCOPED_TRACE("30-line CHAIN.TXT");
        fresh();
        auto lines = fixture_lines("CHAIN.TXT");
        lines.resize(30);
        put("CHAIN.TXT", join(lines, "\n"));
        ASSERT_TRUE(dropfile_read());
        EXPECT_EQ(od_control.user_timelimit, 45);
        EXPECT_EQ(od_control.baud, 38400u);   // from line 20 without line 31
    }
}

TEST_F(DropfileTest, TruncatedWithNameGivesDefaults) {
    auto lines = fixture_lines("DOOR.SYS");
    lines.resize(11);
    put("DOOR.SYS", join(lines, "\r\n"));
    ASSERT_TRUE(dropfile_read());
    EXPECT_STREQ(od_control.user_name, "John Smith");
    EXPECT_EQ(od_control.user_timelimit, 30);
    EXPECT_EQ(od_control.user_ansi, 0);
    EXPECT_EQ(od_control.user_screen_length, 24);
}

// --- wrong values ---

TEST_F(DropfileTest, DoorSysTimeFields) {
    // The minutes line wins where it holds a usable number: 32767 seconds would be 546 minutes,
    // yet 600 stands. The same number on both lines is taken for seconds, 2700 / 60 = 45. With
    // words for minutes the seconds line serves alone, and a negative time becomes 0.
    struct Case {
        const char *secs, *mins;
        int expect;
    } cases[] = {
        {"2700", "45", 45},
        {"2700", "2700", 45},       // seconds on the minutes line
        {"lots", "45", 45},
        {"2700", "lots", 45},
        {"lots", "lots", 30},       // nothing usable: the default
        {"32767", "600", 600},      // seconds clamped by the writer
        {"15360", "256", 256},      // ENiGMA's placeholder is still a time
        {"-5", "-1", 0},
        {"", "99999", 1440},        // at most a day
        {" 2700 ", " 45 ", 45},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.secs) + " / " + c.mins);
        auto lines = fixture_lines("DOOR.SYS");
        lines[17] = c.secs;
        lines[18] = c.mins;
        fresh();
        put("DOOR.SYS", join(lines, "\r\n"));
        ASSERT_TRUE(dropfile_read());
        EXPECT_EQ(od_control.user_timelimit, c.expect);
    }
}

TEST_F(DropfileTest, MinutesFieldHoldingSeconds) {
    auto lines = fixture_lines("DOOR32.SYS");
    lines[8] = "2700";   // WWIV writes seconds here
    put("DOOR32.SYS", join(lines, "\n"));
    ASSERT_TRUE(dropfile_read());
    // 2700 is more than the 1440 minutes of a day, so it can't be minutes and is divided by 60. A
    // smaller number would not show by its size alone that it is in seconds.
    EXPECT_EQ(od_control.user_timelimit, 45);
}

TEST_F(DropfileTest, WordsWhereDigitsBelong) {
    auto lines = fixture_lines("DORINFO1.DEF");
    lines[4] = "FAST";        // rate
    lines[9] = "ANSI";        // graphics
    lines[10] = "high";       // security
    lines[11] = "forever";    // minutes
    put("DORINFO1.DEF", join(lines, "\r\n"));
    ASSERT_TRUE(dropfile_read());
    EXPECT_STREQ(od_control.user_name, "JOHN SMITH");
    // A word counts as a missing value and does not spoil the file: time falls back to 30 minutes,
    // security to 0 and graphics to off.
    EXPECT_EQ(od_control.user_timelimit, 30);
    EXPECT_EQ(od_control.user_security, 0);
    EXPECT_EQ(od_control.user_ansi, 0);
    // An unreadable rate becomes 38400 and not 0, since 0 is the rate a local session gets.
    EXPECT_EQ(od_control.baud, 38400u);
}

TEST_F(DropfileTest, LocalSessions) {
    struct Case {
        const char *file;
        // Counted from 1 as the formats are described, hence the c.line - 1 below.
        int line;
        const char *value;
    } cases[] = {
        {"DOOR.SYS", 1, "COM0:"},
        {"DORINFO1.DEF", 4, "COM0"},
        {"CHAIN.TXT", 15, "0"},
        {"SFDOORS.DAT", 5, "0"},
        {"CALLINFO.BBS", 28, "LOCAL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // The whole directory is emptied for each case; a DOOR.SYS left from the first would be
        // preferred to the formats after it.
        fs::remove_all(dir);
        fs::create_directory(dir);
        auto lines = fixture_lines(c.file);
        lines[c.line - 1] = c.value;
        fresh();
        put(c.file, join(lines, "\r\n"));
        ASSERT_TRUE(dropfile_read());
        EXPECT_TRUE(drop_info.says_local);
        EXPECT_EQ(od_control.baud, 0u);
    }
}

TEST_F(DropfileTest, ChainTxtRemoteFlagDecidesOverAKeyboardRate) {
    // WWIV writes KB as the rate of every caller not on a modem, telnet
    // callers included; line 15 says whether the caller is remote.
    struct Case {
        const char *remote;
        const char *rate;
        bool local;
    } cases[] = {
        {"1", "KB", false},
        {"0", "KB", true},
        {"0", "38400", true},
        {"", "KB", true},
        {"", "38400", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("line 15 \"") + c.remote + "\", line 20 " + c.rate);
        fs::remove_all(dir);
        fs::create_directory(dir);
        auto lines = fixture_lines("CHAIN.TXT");
        lines[14] = c.remote;
        lines[19] = c.rate;
        fresh();
        put("CHAIN.TXT", join(lines, "\n"));
        ASSERT_TRUE(dropfile_read());
        EXPECT_EQ(drop_info.says_local, c.local);
    }
}

TEST_F(DropfileTest, NamesAreCutAndCleaned) {
    auto lines = fixture_lines("DOOR.SYS");
    lines[9] = "  Bartholomew Maximilian Featherstonehaugh-Smythe III  ";
    lines[10] = "Springfield\x1b[2J, USA, Earth, Solar System";
    lines[34] = std::string(60, 'S');
    put("DOOR.SYS", join(lines, "\r\n"));
    ASSERT_TRUE(dropfile_read());
    // The blanks around the name go first and the cut comes after, so all 35 places hold text:
    // "Bartholomew Maximilian Featherstone".
    EXPECT_STREQ(od_control.user_name, std::string("Bartholomew Maximilian Featherstonehaugh-Smythe III").substr(0, 35).c_str());
    // Of the escape sequence the ESC byte alone is dropped, and "[2J" stays as plain text. The cut
    // to 25 counts what is left, which gives "Springfield[2J, USA, Eart".
    EXPECT_EQ(std::string(od_control.user_location), std::string("Springfield[2J, USA, Earth, Solar").substr(0, 25));
    EXPECT_EQ(std::string(od_control.sysop_name), std::string(39, 'S'));
}

TEST_F(DropfileTest, UnusableFilesAreTheCriticalError) {
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"no name", [] {
             auto l = fixture_lines("DOOR.SYS");
             // A name of blanks is no name once trimmed, even though every other field of the file
             // is in order.
             l[9] = "   ";
             return join(l, "\r\n");
         }()},
        {"zero bytes of a torn write", std::string(328, '\0')},
        {"binary garbage", [] {
             std::string s;
             // 7 and 32 share no factor, so the values run through all of 0 to 31: 3, 10, 17 and
             // so on. There are line endings among them but not one printable character that could
             // make a name.
             for (int i = 0; i < 3000; ++i) s += char((i * 7 + 3) % 32);
             return s;
         }()},
        {"only three lines", "COM1:\r\n38400\r\n8\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        put("DOOR.SYS", c.bytes);
        EXPECT_FALSE(dropfile_read());
        // A failed read must leave no trace of the file it tried: no format and no path.
        EXPECT_EQ(od_control.od_info_type, INFO_NONE);
        EXPECT_EQ(drop_info.path, "");
    }
}

TEST_F(DropfileTest, ExitinfoOfUnknownSizeGivesNameOnly) {
    // The size tells which layout the record has. A thousand bytes fit none, so name and location
    // are still read, but time and security stay at their defaults of 30 and 0.
    std::string b = fixture("EXITINFO.BBS").substr(0, 1000);
    put("EXITINFO.BBS", b);
    ASSERT_TRUE(dropfile_read());
    EXPECT_STREQ(od_control.user_name, "John Smith");
    EXPECT_STREQ(od_control.user_location, "Springfield, USA");
    EXPECT_EQ(od_control.user_timelimit, 30);
    EXPECT_EQ(od_control.user_security, 0);
    // A Pascal length byte beyond its room is cut to the room.
    b = fixture("EXITINFO.BBS");
    // Offset 241 holds the length byte of the name, and the letters follow it.
    b[241] = char(200);
    put("EXITINFO.BBS", b);
    fresh();
    ASSERT_TRUE(dropfile_read());
    EXPECT_EQ(std::strlen(od_control.user_name), 10u);   // "John Smith", then zero bytes dropped
}

// --- the search ---

TEST_F(DropfileTest, NamesAreMatchedWithoutCase) {
    for (const char *name : {"door.sys", "Door.Sys", "dorinfo1.def", "door32.sys", "Chain.Txt"}) {
        SCOPED_TRACE(name);
        // Without this the door.sys of the first round would still be there and be preferred to
        // dorinfo1.def.
        fs::remove_all(dir);
        fs::create_directory(dir);
        std::string upper = name;
        // The fixtures are stored under upper-case names, so the name is raised to find one and
        // the copy is written in the case under test. The cast matters because toupper is
        // undefined for negative values.
        for (char &ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        copy(upper, name);
        fresh();
        ASSERT_TRUE(dropfile_read());
        EXPECT_EQ(drop_info.path, (dir / name).string());   // the name as found
    }
}

TEST_F(DropfileTest, InfoPathNamesTheFile) {
    copy("DOOR.SYS");
    copy("DOOR32.SYS");
    // info_path may name the file itself and not just its directory.
    use_dir(dir / "DOOR.SYS");
    ASSERT_TRUE(dropfile_read());
    EXPECT_EQ(od_control.od_info_type, INFO_DOORSYS);   // named beats preferred
    // The name given in another case still finds it.
    fs::rename(dir / "DOOR.SYS", dir / "door.sys");
    use_dir(dir / "DOOR.SYS");
    ASSERT_TRUE(dropfile_read());
    // DOOR32.SYS is still in the directory, so the path proves that the renamed file was found and
    // that the search did not move on to the preferred format.
    EXPECT_EQ(drop_info.path, (dir / "door.sys").string());
}

TEST_F(DropfileTest, BackslashesSeparateDirectories) {
    fs::create_directories(dir / "node1");
    put("DOOR.SYS", fixture("DOOR.SYS"), dir / "node1");
    // The path mixes the slashes of dir with DOS backslashes and ends in one, as a path in a BBS's
    // set-up may.
    std::string p = dir.string() + "\\node1\\";
    std::snprintf(od_control.info_path, sizeof od_control.info_path, "%s", p.c_str());
    ASSERT_TRUE(dropfile_read());
    EXPECT_STREQ(od_control.user_name, "John Smith");
}

TEST_F(DropfileTest, CurrentDirectoryAfterInfoPath) {
    fs::create_directories(dir / "empty");
    copy("SFDOORS.DAT");
    // info_path leads to a directory without a drop file, so the search goes on to the current
    // directory.
    use_dir(dir / "empty");
    fs::current_path(dir);
    ASSERT_TRUE(dropfile_read());
    EXPECT_EQ(od_control.od_info_type, INFO_SFDOORS);
    // Nothing anywhere: not read.
    fs::remove(dir / "SFDOORS.DAT");
    fresh();
    // info_path and the current directory are now the same place and hold nothing but a
    // subdirectory, which the search does not enter.
    EXPECT_FALSE(dropfile_read());
}

TEST_F(DropfileTest, InfoPathWinsOverCurrentDirectory) {
    fs::create_directories(dir / "node1");
    copy("DOOR32.SYS");   // in the current directory, preferred format
    put("CHAIN.TXT", fixture("CHAIN.TXT"), dir / "node1");
    // The place outranks the format: CHAIN.TXT where info_path points beats the preferred
    // DOOR32.SYS in the current directory.
    use_dir(dir / "node1");
    fs::current_path(dir);
    ASSERT_TRUE(dropfile_read());
    EXPECT_EQ(od_control.od_info_type, INFO_CHAINTXT);
}

TEST_F(DropfileTest, PreferenceWhenSeveralAreFresh) {
    for (const char *f : {"DOOR.SYS", "DORINFO1.DEF", "CHAIN.TXT", "SFDOORS.DAT", "CALLINFO.BBS",
                          "EXITINFO.BBS", "DOOR32.SYS"})
        copy(f);
    // Files go one at a time and stay gone, so each step shows the next in order. EXITINFO comes
    // up twice: merged with DORINFO1.DEF once DOOR.SYS is gone, and alone at the very end, since
    // without DORINFO it ranks behind all the others.
    struct Step {
        const char *remove;
        uint8_t expect;
    } steps[] = {
        {nullptr, INFO_DOOR32},         {"DOOR32.SYS", INFO_DOORSYS},
        {"DOOR.SYS", INFO_EXITINFO},    {"DORINFO1.DEF", INFO_CHAINTXT},
        {"CHAIN.TXT", INFO_SFDOORS},    {"SFDOORS.DAT", INFO_CALLINFO},
        {"CALLINFO.BBS", INFO_EXITINFO},
    };
    for (const Step &s : steps) {
        if (s.remove) fs::remove(dir / s.remove);
        SCOPED_TRACE(s.remove ? s.remove : "all");
        fresh();
        ASSERT_TRUE(dropfile_read());
        EXPECT_EQ(od_control.od_info_type, s.expect);
    }
}

TEST_F(DropfileTest, StaleFilesComeLast) {
    auto stale = fixture_lines("DOOR32.SYS");
    stale[5] = "Old Caller";
    age(put("DOOR32.SYS", join(stale, "\r\n")), 3600);
    copy("DOOR.SYS");
    ASSERT_TRUE(dropfile_read());
    EXPECT_EQ(od_control.od_info_type, INFO_DOORSYS);
    EXPECT_STREQ(od_control.user_name, "John Smith");
}

TEST_F(DropfileTest, UnusablePreferredFileFallsBackToTheNext) {
    // One line holds no name, so the file is passed over, and the read succeeds with the next
    // format instead of failing.
    put("DOOR32.SYS", "garbage\r\n");
    copy("DOOR.SYS");
    ASSERT_TRUE(dropfile_read());
    EXPECT_EQ(od_control.od_info_type, INFO_DOORSYS);
}

TEST_F(DropfileTest, ExitinfoOfAnotherCallIsNotMerged) {
    {
        SCOPED_TRACE("another caller");
        copy("DORINFO1.DEF");
        std::string b = fixture("EXITINFO.BBS");
        // Eleven bytes replace the length byte and the ten letters of "John Smith": the length 9,
        // nine letters and a zero. The 11 given to std::string keeps that zero, which a plain
        // literal would lose.
        b.replace(241, 11, std::string("\x09Sam Jones\0", 11));
        put("EXITINFO.BBS", b);
        ASSERT_TRUE(dropfile_read());
        EXPECT_EQ(od_control.od_info_type, INFO_DORINFO);
        // DORINFO has no handle, so a "Smitty" here would have come from the other caller's
        // record.
        EXPECT_STREQ(od_control.user_handle, "");
    }
    {
        SCOPED_TRACE("an hour older");
        fresh();
        // The copy puts the matching caller back over the record changed above, so that its age is
        // the one thing that keeps it from being merged.
        age(copy("EXITINFO.BBS"), 3600);
        ASSERT_TRUE(dropfile_read());
        EXPECT_EQ(od_control.od_info_type, INFO_DORINFO);
    }
}

TEST_F(DropfileTest, DorinfoDigitFollowsTheNode) {
    auto other = fixture_lines("DORINFO1.DEF");
    other[6] = "OTHER";
    put("DORINFO1.DEF", join(other, "\r\n"));
    struct Case {
        int node;
        const char *name;
    } cases[] = {{3, "DORINFO3.DEF"}, {10, "DORINFOA.DEF"}, {12, "DORINFO12.DEF"}, {11, "DORINFOa.DEF"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        copy("DORINFO1.DEF", c.name);
        fresh();
        // This has to come after fresh(), which clears the whole of od_control, the node included.
        od_control.od_node = uint16_t(c.node);
        ASSERT_TRUE(dropfile_read());
        EXPECT_STREQ(od_control.user_name, "JOHN SMITH");
        EXPECT_EQ(od_control.od_node, c.node);   // left alone
        // Each node's file goes before the next case, so that a match can't come from an earlier
        // one.
        fs::remove(dir / c.name);
    }
    // No file for this node: DORINFO1.DEF.
    fresh();
    use_dir(dir);
    od_control.od_node = 5;
    ASSERT_TRUE(dropfile_read());
    EXPECT_STREQ(od_control.user_name, "OTHER SMITH");
    // Only another node's file: still taken, as the last resort.
    fs::rename(dir / "DORINFO1.DEF", dir / "DORINFO7.DEF");
    fresh();
    use_dir(dir);
    od_control.od_node = 5;
    ASSERT_TRUE(dropfile_read());
    EXPECT_STREQ(od_control.user_name, "OTHER SMITH");
}

TEST_F(DropfileTest, SpecialFilesAreNotOpened) {
    ASSERT_EQ(mkfifo((dir / "DOOR.SYS").c_str(), 0600), 0);   // would block a plain open
    // A directory under a drop file's name must be passed over like the FIFO.
    fs::create_directory(dir / "DOOR32.SYS");
    EXPECT_FALSE(dropfile_read());
    // Naming the FIFO outright must not get it opened either.
    use_dir(dir / "DOOR.SYS");
    EXPECT_FALSE(dropfile_read());
}

// --- the pieces ---

TEST(DropfileText, KeepsEveryByte) {
    for (std::string s : {std::string("a\r\nb\nc\rd"), std::string("\r\n\r\n"), std::string("x\r\r\ny\r\rz\x1a\x1a"),
                          std::string(""), std::string("one"),
                          std::string("ends in CRs\r\r"), std::string("\n\r\x1a")}) {
        // Taking the text apart and putting it together again must give the same bytes, whatever
        // the endings, down to stray CRs and repeated end-of-file marks.
        dropfile::TextFile f(s);
        EXPECT_EQ(f.bytes(), s);
    }
    dropfile::TextFile f("a\r\n\r\nc\r\r\nd\x1a");
    // CR CR LF after the c is one ending, and the final 0x1A belongs to no line's text, which
    // leaves four lines: "a", "", "c" and "d".
    ASSERT_EQ(f.line_count(), 4u);
    EXPECT_EQ(f.text(2), "");
    EXPECT_EQ(f.text(3), "c");
    EXPECT_EQ(f.text(4), "d");
    EXPECT_FALSE(f.line(5).has_value());
    EXPECT_FALSE(f.line(0).has_value());
    EXPECT_TRUE(f.set_line(3, "C"));
    // Writing beyond the last line is refused and adds nothing, as the bytes below show.
    EXPECT_FALSE(f.set_line(9, "x"));
    EXPECT_EQ(f.bytes(), "a\r\n\r\nC\r\r\nd\x1a");
}

// Lines written again and again keep their own endings, whatever the new
// text's length; a copy goes its own way; an empty text is a line still.
TEST(DropfileText, WrittenLinesKeepTheirEndingsAndTheRestStays) {
    dropfile::TextFile f("first\r\nsecond\nthird\r\r\nlast\x1a");
    EXPECT_TRUE(f.set_line(2, "a much longer second line than before"));
    EXPECT_TRUE(f.set_line(4, ""));
    EXPECT_TRUE(f.set_line(2, "2"));
    dropfile::TextFile copy = f;
    EXPECT_TRUE(copy.set_line(1, "1"));
    EXPECT_EQ(f.bytes(), "first\r\n2\nthird\r\r\n\x1a");
    EXPECT_EQ(f.text(2), "2");
    EXPECT_EQ(f.line_count(), 4u);
    EXPECT_EQ(copy.bytes(), "1\r\n2\nthird\r\r\n\x1a");
    EXPECT_EQ(f.text(1), "first");

    // Each CR that no LF follows ends a line of its own, at the end too.
    dropfile::TextFile crs("ends in CRs\r\r");
    ASSERT_EQ(crs.line_count(), 2u);
    EXPECT_TRUE(crs.set_line(2, "x"));
    EXPECT_EQ(crs.bytes(), "ends in CRs\rx\r");
}

TEST(DropfileFields, Numbers) {
    using dropfile::leading_int;
    // Blanks and a sign may come before the digits, and reading stops at the first character that
    // is no digit, so "2700.00" gives 2700 and the fraction is dropped.
    EXPECT_EQ(leading_int("38400 BAUD,N,8,1"), 38400);
    EXPECT_EQ(leading_int("  2700.00"), 2700);
    EXPECT_EQ(leading_int("-1"), -1);
    EXPECT_EQ(leading_int("8  { Databits }"), 8);
    EXPECT_FALSE(leading_int("N").has_value());
    EXPECT_FALSE(leading_int("").has_value());
    // A sign without digits is no number, which is not the same as 0.
    EXPECT_FALSE(leading_int("-").has_value());
    EXPECT_GT(*leading_int("99999999999999999999999999"), 0);   // saturates, no overflow
    EXPECT_EQ(dropfile::com_number("COM1:"), 1);
    // COM0 is a number like the others here; it is a result of 0 and not a missing one, and the
    // local sessions rest on that difference.
    EXPECT_EQ(dropfile::com_number("com0"), 0);
    EXPECT_EQ(dropfile::com_number("2"), 2);
    EXPECT_FALSE(dropfile::com_number("COMX").has_value());
    EXPECT_FALSE(dropfile::com_number("").has_value());
}

TEST(DropfileFields, WithNumberKeepsTheLayout) {
    // Blanks in front take up the change in length so that the decimal point keeps its column: 900
    // for 2700 gives one blank more. Without such blanks the number just gets shorter, as 2225.78
    // becomes 600.00. A fraction turns to zeros, words after the number stay, and a line without a
    // number is replaced whole.
    struct Case {
        const char *line;
        long long value;
        const char *expect;
    } cases[] = {
        {"45", 35, "35"},
        {"    2700.00", 2100, "    2100.00"},
        {"    2700.00", 900, "     900.00"},
        {"2225.78", 600, "600.00"},
        {" 0", 5, " 5"},
        {"45 minutes", 9, "9 minutes"},
        {"lots", 30, "30"},
        {"", 7, "7"},
    };
    for (const Case &c : cases) EXPECT_EQ(dropfile::with_number(c.line, c.value), c.expect) << c.line;
}

}  // namespace
