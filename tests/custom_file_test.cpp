// The custom drop file: where it is looked for, the values it starts from,
// the line types, long and short files, and its place in the configuration
// file and in the kit's start-up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/config/config.h"
#include "kit/drop_control.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "tests/doubles/fake_clock.h"
#include "tests/doubles/fake_waiter.h"
#include "tests/doubles/scripted_line.h"
#include "tests/doubles/fake_console.h"
#include "tests/doubles/fake_speaker.h"
#include "pc/pc.h"

namespace {

// Cleared before each test and put back afterwards, so that a BBS set up on the machine running
// the tests cannot lead the search to its own directories.
const char *const kBbsVars[] = {"RA", "QUICK", "PCB", "BBS", "TASK"};

std::string current_dir() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? buf : "";
}

// fresh() hands this to config_set_startup_rest, so that option_config() can be called by itself
// in a test. Passing nullptr takes it out again, as TearDown and the real start-up test do.
void no_rest() {}

struct DoorEnded {
    int code;
};
// Given to the kit as its exit function. Throwing unwinds out of od_init() back into the test,
// where exiting would end the whole test program; the code travels along for the failure message.
[[noreturn]] void throw_exit(int code) { throw DoorEnded{code}; }

// Runs each test in a temporary directory of its own, which is also the current directory, with
// the kit reset and the BBS variables unset. A test sets od_control or the environment, writes its
// files with write(), then calls the custom_file functions directly, through drop(), or by way of
// option_config(). Tests that loop over a table call fresh() for each row, which resets the state
// but leaves the files on disk.
class CustomFileTest : public ::testing::Test {
protected:
    std::string old_cwd, dir;
    // Holds only the variables that were set at the start; one that is missing here is left unset
    // by TearDown.
    std::vector<std::pair<std::string, std::string>> saved_env;
    char name[60] = "QUORTELA.CFG";

    void SetUp() override {
        old_cwd = current_dir();
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/custom_file_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        ASSERT_EQ(chdir(tmpl), 0);
        // Read back from the system after the chdir, so dir is the absolute path even where /tmp
        // is a symbolic link.
        dir = current_dir();
        for (const char *var : kBbsVars) {
            if (const char *v = std::getenv(var)) saved_env.emplace_back(var, v);
            unsetenv(var);
        }
        fresh();
    }
    void TearDown() override {
        kit_reset();
        config_set_startup_rest(nullptr);
        // Unset all first, then restore: a variable that a test set but the environment never had
        // must not reach the next test.
        for (const char *var : kBbsVars) unsetenv(var);
        for (auto &[var, value] : saved_env) setenv(var.c_str(), value.c_str(), 1);
        // Leaves the directory before it is deleted, so the process is not left standing in a
        // removed one.
        EXPECT_EQ(chdir(old_cwd.c_str()), 0);
        std::filesystem::remove_all(dir);
    }

    // The reset comes first because the settings below it would otherwise be lost with the old
    // state. An ASSERT that fails in here returns only from fresh(), not from the test that called
    // it.
    void fresh() {
        kit_reset();
        ASSERT_EQ(chdir(dir.c_str()), 0);
        for (const char *var : kBbsVars) unsetenv(var);
        config_set_startup_rest(no_rest);
        std::strcpy(name, "QUORTELA.CFG");
        // name is a member of the fixture, so the buffer is still there when TearDown resets the
        // kit.
        od_control.od_config_filename = name;
    }

    // Makes missing parent directories, so "ra/CUSTOM.DRP" works at once, and replaces an existing
    // file. Binary mode keeps CR and LF as given, and the temporary stream is closed at the end of
    // the statement, so the text is on disk before anything reads it.
    void write(const std::string &file, const std::string &text) {
        std::filesystem::create_directories(std::filesystem::path(dir + "/" + file).parent_path());
        std::ofstream(dir + "/" + file, std::ios::binary) << text;
    }
    // Opens `text` as the custom drop file and reads one line per type.
    void drop(const std::string &text, const std::vector<const char *> &types) {
        write("CUSTOM.DRP", text);
        custom_file_name("CUSTOM.DRP");
        for (const char *t : types) custom_file_line(t);
    }
};

// Each field first gets a value unlike its starting one, such as 50 lines against 23 or security
// 200 against 1. No line is read, so only the opening can have put the expected values there.
TEST_F(CustomFileTest, OpeningSetsTheStartingValues) {
    od_control.user_attribute = 0xFF;
    od_control.user_screen_length = 50;
    od_control.user_ansi = 0;
    od_control.user_rip = 1;
    od_control.user_avatar = 1;
    od_control.od_page_pausing = 0;
    od_control.od_page_len = 3;
    od_control.user_timelimit = 77;
    std::strcpy(od_control.user_name, "Someone");
    std::strcpy(od_control.user_location, "Somewhere");
    od_control.user_security = 200;
    drop("", {});
    EXPECT_EQ(od_control.od_info_type, INFO_CUSTOM);
    EXPECT_EQ(od_control.user_attribute, 6);
    EXPECT_EQ(od_control.user_screen_length, 23);
    EXPECT_EQ(od_control.user_ansi, 1);
    EXPECT_EQ(od_control.user_rip, 0);
    EXPECT_EQ(od_control.user_avatar, 0);
    EXPECT_EQ(od_control.od_page_pausing, 1);
    EXPECT_EQ(od_control.od_page_len, 15);
    EXPECT_EQ(od_control.user_timelimit, 0);
    EXPECT_STREQ(od_control.user_name, "Unknown User");
    EXPECT_STREQ(od_control.user_location, "Unknown Location");
    EXPECT_EQ(od_control.user_security, 1);
}

// The order is info_path, the current directory, then RA, QUICK, PCB and BBS. A place without the
// file is passed over, so RA naming the empty directory still lets PCB win. Paths may carry a
// drive letter and backslashes. UserName capitalises what it reads, so the line "info" is expected
// as "Info".
TEST_F(CustomFileTest, SearchTakesTheFirstPlaceThatHasTheFile) {
    // Each copy names the place it is in.
    write("info/CUSTOM.DRP", "info\n");
    write("CUSTOM.DRP", "current\n");
    write("ra/CUSTOM.DRP", "ra\n");
    write("quick/CUSTOM.DRP", "quick\n");
    write("pcb/CUSTOM.DRP", "pcb\n");
    write("bbs/CUSTOM.DRP", "bbs\n");
    // Only there to create a directory that exists but has no drop file in it.
    write("empty/.keep", "");
    // The env lists run against the search order, BBS first and RA last, so the order of setting
    // them cannot explain the result. Rows about the variables remove the current directory's
    // copy, which would win over them.
    struct Case {
        std::string info_path;
        std::vector<std::pair<const char *, std::string>> env;
        std::vector<std::string> remove;
        std::string want;  // "" not found
    } const cases[] = {
        {dir + "/info", {}, {}, "Info"},
        {dir + "/info/", {}, {}, "Info"},
        {dir + "/info/DOOR.SYS", {}, {}, "Info"},  // a file: its directory
        {"C:" + dir + "\\info", {}, {}, "Info"},
        {"C:" + dir + "\\info\\DORINFO1.DEF", {}, {}, "Info"},
        {dir + "/empty", {}, {}, "Current"},
        {"", {{"RA", dir + "/ra"}}, {}, "Current"},
        {"",
         {{"BBS", dir + "/bbs"}, {"PCB", dir + "/pcb"}, {"QUICK", dir + "/quick"}, {"RA", dir + "/ra"}},
         {"CUSTOM.DRP"},
         "Ra"},
        {"", {{"BBS", dir + "/bbs"}, {"PCB", dir + "/pcb"}, {"QUICK", dir + "/quick"}}, {"CUSTOM.DRP"}, "Quick"},
        {"", {{"BBS", dir + "/bbs"}, {"PCB", dir + "/pcb"}}, {"CUSTOM.DRP"}, "Pcb"},
        {"", {{"RA", dir + "/empty"}, {"PCB", "C:" + dir + "\\pcb\\"}}, {"CUSTOM.DRP"}, "Pcb"},
        {"", {{"BBS", dir + "/bbs"}}, {"CUSTOM.DRP"}, "Bbs"},
        {dir + "/empty", {{"RA", dir + "/empty"}}, {"CUSTOM.DRP"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.info_path + " " + (c.env.empty() ? "" : c.env[0].second));
        fresh();
        // Written anew for each row, because an earlier row may have removed it and fresh() does
        // not restore files.
        write("CUSTOM.DRP", "current\n");
        for (const auto &f : c.remove) std::filesystem::remove(dir + "/" + f);
        std::snprintf(od_control.info_path, sizeof od_control.info_path, "%s", c.info_path.c_str());
        for (const auto &[var, value] : c.env) setenv(var, value.c_str(), 1);
        custom_file_name("CUSTOM.DRP");
        custom_file_line("UserName");
        // When no place has the file nothing is opened, so the starting values are not set either
        // and the type stays INFO_NONE.
        if (c.want.empty()) {
            EXPECT_EQ(od_control.od_info_type, INFO_NONE);
            EXPECT_STREQ(od_control.user_name, "");
        } else {
            EXPECT_EQ(od_control.od_info_type, INFO_CUSTOM);
            EXPECT_EQ(std::string(od_control.user_name), c.want);
        }
        custom_file_close();
    }
}

TEST_F(CustomFileTest, ADirectoryOfThatNameIsNoDropFile) {
    std::filesystem::create_directories(dir + "/CUSTOM.DRP");
    custom_file_name("CUSTOM.DRP");
    EXPECT_EQ(od_control.od_info_type, INFO_NONE);
    custom_file_name("");
    EXPECT_EQ(od_control.od_info_type, INFO_NONE);
}

TEST_F(CustomFileTest, LocalModeOrAnOpenFileMakesCustomFileNameDoNothing) {
    write("FIRST.DRP", "first\n");
    write("SECOND.DRP", "second\nsecond again\n");
    od_control.od_force_local = 1;
    custom_file_name("FIRST.DRP");
    custom_file_line("UserName");
    EXPECT_EQ(od_control.od_info_type, INFO_NONE);
    EXPECT_STREQ(od_control.user_name, "");

    // Besides clearing the name, this has to switch local mode off again, or FIRST.DRP would be
    // ignored here as well.
    fresh();
    custom_file_name("FIRST.DRP");
    // Ignored, because FIRST.DRP is still open. Had it taken over, the name read below would be
    // "Second".
    custom_file_name("SECOND.DRP");
    custom_file_line("UserName");
    EXPECT_STREQ(od_control.user_name, "First");
}

TEST_F(CustomFileTest, EachLineTypeActsOnItsLine) {
    // A port named by ComPort counts from 1, so "2" is stored as 1 and "COM0" wraps round to 255,
    // while FossilPort keeps its number. 99999999999 is kept modulo 2^32, which leaves 1215752191.
    // Names are capitalised and cut, to 34 characters for UserName and 38 for SysopName; City is
    // cut to 25 and, like SystemName, keeps its case. Line types match in any case, and an unknown
    // one such as "Birthday" changes nothing here.
    struct Case {
        const char *type;
        std::string line;
        std::function<std::string()> get;
        std::string want;
    } const cases[] = {
        {"ComPort", "2", [] { return std::to_string(od_control.port); }, "1"},
        {"ComPort", "COM0", [] { return std::to_string(od_control.port); }, "255"},
        {"FossilPort", "0", [] { return std::to_string(od_control.port); }, "0"},
        {"FossilPort", "3", [] { return std::to_string(od_control.port); }, "3"},
        {"ModemBPS", "38400", [] { return std::to_string(od_control.baud); }, "38400"},
        {"ModemBPS", "99999999999", [] { return std::to_string(od_control.baud); }, "1215752191"},
        {"LocalMode", "Yes", [] { return std::to_string(od_control.baud); }, "0"},
        {"LocalMode", "no", [] { return std::to_string(od_control.baud); }, "2400"},
        {"LocalMode", "Yes", [] { return std::to_string(drop_info.says_local); }, "1"},
        {"LocalMode", "no", [] { return std::to_string(drop_info.says_local); }, "0"},
        {"UserName", "JOHN SMITH", [] { return std::string(od_control.user_name); }, "John Smith"},
        {"UserName", std::string(40, 'J'), [] { return std::string(od_control.user_name); },
         "J" + std::string(33, 'j')},
        {"username", "ann", [] { return std::string(od_control.user_name); }, "Ann"},
        {"Alias", "the DARK knight", [] { return std::string(od_control.user_handle); },
         "The Dark Knight"},
        {"ANSI", "no", [] { return std::to_string(od_control.user_ansi); }, "0"},
        {"AVATAR", "Yes", [] { return std::to_string(od_control.user_avatar); }, "1"},
        {"RIP", "1", [] { return std::to_string(od_control.user_rip); }, "1"},
        {"PagePausing", "false", [] { return std::to_string(od_control.od_page_pausing); }, "0"},
        {"ScreenLength", "50", [] { return std::to_string(od_control.user_screen_length); }, "50"},
        {"ScreenClearing", "no", [] { return std::to_string(od_control.user_attribute); }, "4"},
        {"ScreenClearing", "yes", [] { return std::to_string(od_control.user_attribute); }, "6"},
        {"Security", "255", [] { return std::to_string(od_control.user_security); }, "255"},
        {"City", "Springfield, IL", [] { return std::string(od_control.user_location); },
         "Springfield, IL"},
        {"City", std::string(30, 'c'), [] { return std::string(od_control.user_location); },
         std::string(25, 'c')},
        {"Node", "12", [] { return std::to_string(kit.config.node_number); }, "12"},
        {"SysopName", "jane DOE", [] { return std::string(od_control.sysop_name); }, "Jane Doe"},
        {"SysopName", std::string(45, 's'), [] { return std::string(od_control.sysop_name); },
         "S" + std::string(37, 's')},
        {"SystemName", "the BBS of DOOM", [] { return std::string(od_control.system_name); },
         "the BBS of DOOM"},
        {"Ignore", "JOHN", [] { return std::string(od_control.user_name); }, "Unknown User"},
        {"Birthday", "JOHN", [] { return std::string(od_control.user_name); }, "Unknown User"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.line);
        fresh();
        // A known speed for LocalMode to act on: "Yes" sets it to 0, "no" leaves the 2400.
        od_control.baud = 2400;
        drop(c.line + "\n", {c.type});
        EXPECT_EQ(c.get(), c.want);
    }
}

TEST_F(CustomFileTest, SeveralLinesAddUpTimeAndBuildNames) {
    // The last part of a time is in the unit of its type: "1:2:125" as SecondsLeft is 3600 + 120 +
    // 125 = 3845 seconds, cut to 64 minutes, while "1:59" as HoursLeft counts just the hour.
    // Separate time lines add up, 2 hours and 15 minutes making 135. A last name gets the room the
    // first one left: 30 letters and a space leave 4 of "bartholomew", and 38 letters in a sysop
    // name leave only the space.
    struct Case {
        std::string text;
        std::vector<const char *> types;
        std::function<std::string()> get;
        std::string want;
    } const cases[] = {
        {"1:30\n", {"MinutesLeft"}, [] { return std::to_string(od_control.user_timelimit); }, "90"},
        {"45\n", {"MinutesLeft"}, [] { return std::to_string(od_control.user_timelimit); }, "45"},
        {"none\n", {"MinutesLeft"}, [] { return std::to_string(od_control.user_timelimit); }, "0"},
        {"1:30\n", {"SecondsLeft"}, [] { return std::to_string(od_control.user_timelimit); }, "1"},
        {"59\n", {"SecondsLeft"}, [] { return std::to_string(od_control.user_timelimit); }, "0"},
        {"1:2:125\n", {"SecondsLeft"}, [] { return std::to_string(od_control.user_timelimit); }, "64"},
        {"2\n15\n", {"HoursLeft", "MinutesLeft"},
         [] { return std::to_string(od_control.user_timelimit); }, "135"},
        {"1:59\n", {"HoursLeft"}, [] { return std::to_string(od_control.user_timelimit); }, "60"},
        {"john\nsmith\n", {"UserFirstName", "UserLastName"},
         [] { return std::string(od_control.user_name); }, "John Smith"},
        {std::string(30, 'a') + "\n" + "bartholomew\n", {"UserFirstName", "UserLastName"},
         [] { return std::string(od_control.user_name); }, "A" + std::string(29, 'a') + " Bart"},
        {"JANE\nDOE\n", {"SysopFirstName", "SysopLastName"},
         [] { return std::string(od_control.sysop_name); }, "Jane Doe"},
        {std::string(38, 'x') + "\nyz\n", {"SysopFirstName", "SysopLastName"},
         [] { return std::string(od_control.sysop_name); }, "X" + std::string(37, 'x') + " "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        fresh();
        drop(c.text, c.types);
        EXPECT_EQ(c.get(), c.want);
    }
}

TEST_F(CustomFileTest, LongLinesAreCutAndTheNextLineFollows) {
    // Of the 300 characters, 254 are taken and the other 46 are dropped with the line end. If they
    // were left for the next read, the second UserName would get a row of a's and not BOB.
    drop(std::string(300, 'a') + "\nBOB\n", {"UserName", "UserName"});
    EXPECT_STREQ(od_control.user_name, "Bob");

    fresh();  // 254 characters are the whole line; its line end goes with it
    // The boundary case: with the line end left behind, the second City would read the end of this
    // line instead of Springfield.
    drop(std::string(254, 'c') + "\nSpringfield\n", {"City", "City"});
    EXPECT_STREQ(od_control.user_location, "Springfield");

    fresh();
    // The same with a line end of two characters, both of which must go with the six that are cut
    // off.
    drop(std::string(260, 'c') + "\r\nSpringfield\r\n", {"Ignore", "City"});
    EXPECT_STREQ(od_control.user_location, "Springfield");
}

TEST_F(CustomFileTest, DosLineEndsAreNotPartOfTheLine) {
    // A CR kept from the first line would end up in the middle of the joined name. SystemName is
    // stored as it stands, so one at its end would show in the comparison too.
    drop("JOHN\r\nSMITH\r\nSome BBS\r\n", {"UserFirstName", "UserLastName", "SystemName"});
    EXPECT_STREQ(od_control.user_name, "John Smith");
    EXPECT_STREQ(od_control.system_name, "Some BBS");
}

TEST_F(CustomFileTest, LinesPastTheEndDoNothing) {
    // The last line counts even without a line end. The reads after it leave the fields alone: the
    // second UserName does not wipe out Alice, and the time and place keep their starting values.
    drop("ALICE", {"UserName", "UserName", "MinutesLeft", "City"});  // no line end at all
    EXPECT_STREQ(od_control.user_name, "Alice");
    EXPECT_EQ(od_control.user_timelimit, 0);
    EXPECT_STREQ(od_control.user_location, "Unknown Location");
}

TEST_F(CustomFileTest, BinaryGarbageIsReadSafely) {
    std::string garbage;
    uint32_t seed = 99;
    for (int i = 0; i < 20000; ++i) {
        // A fixed seed and wrapping 32-bit arithmetic give the same bytes in every run, so a
        // failure can be repeated.
        seed = seed * 1103515245u + 12345u;
        garbage += static_cast<char>(seed >> 16);
    }
    write("CUSTOM.DRP", garbage);
    custom_file_name("CUSTOM.DRP");
    for (int round = 0; round < 20; ++round)
        for (int i = 0; i < OD_CFG_LINES; ++i) custom_file_line(default_config_lines[i]);
    // Garbage does not close the file or change its type. A length below the size of the array
    // means that the terminator lies inside it.
    EXPECT_EQ(od_control.od_info_type, INFO_CUSTOM);
    EXPECT_LT(std::strlen(od_control.user_name), sizeof od_control.user_name);
    EXPECT_LT(std::strlen(od_control.sysop_name), sizeof od_control.sysop_name);
    EXPECT_LT(std::strlen(od_control.user_location), sizeof od_control.user_location);
}

TEST_F(CustomFileTest, TheConfigurationFileDrivesItLineByLine) {
    // BOB is there to be noticed: he would be the name if the line before CustomFileName used up
    // ALICE, or if the file were still open after option_config().
    write("CUSTOM.DRP", "ALICE\nBOB\n");
    write("QUORTELA.CFG",
          "CustomFileLine UserName   ; before the file: nothing, no line used\n"
          "CustomFileName CUSTOM.DRP\n"
          "CustomFileLine UserName\n");
    option_config();
    EXPECT_EQ(od_control.od_info_type, INFO_CUSTOM);
    EXPECT_STREQ(od_control.user_name, "Alice");
    // Closed once the configuration file has been read.
    custom_file_line("UserName");
    EXPECT_STREQ(od_control.user_name, "Alice");

    // CUSTOM.DRP is still on disk, so it is the LocalMode line, standing before CustomFileName,
    // that keeps the file from being opened.
    fresh();
    write("QUORTELA.CFG",
          "LocalMode\n"
          "CustomFileName CUSTOM.DRP\n"
          "CustomFileLine UserName\n");
    option_config();
    EXPECT_EQ(od_control.od_info_type, INFO_NONE);
    EXPECT_STREQ(od_control.user_name, "");
}

// The kit's real start-up after a custom drop file: no standard drop file is
// looked for, no time line means 30 minutes, and the configuration's sysop
// name wins over the file's.
TEST_F(CustomFileTest, RealStartUpUsesTheCustomFile) {
    kit_set_exit_function(throw_exit);
    // Takes no_rest out again, so that od_init() runs the whole start-up.
    config_set_startup_rest(nullptr);
    auto c = std::make_unique<FakeClock>();
    // Taken before the move below. Function arguments are evaluated in no fixed order, so c might
    // already be empty when the other doubles ask for the clock they share.
    FakeClock *clock = c.get();
    kit_use(std::make_unique<ScriptedLine>(clock), std::make_unique<FakeConsole>(clock), std::move(c),
            std::make_unique<FakeWaiter>(*clock), std::make_unique<FakeSpeaker>(clock));
    od_control.od_config_file = option_config;
    // Has no line for the time, and its port 2 is expected as 1. The third line gives the sysop
    // name that the configuration then overrides.
    write("CUSTOM.DRP", "JOHN SMITH\n2\nSYSOP FROM FILE\n");
    write("QUORTELA.CFG",
          "CustomFileName CUSTOM.DRP\n"
          "CustomFileLine UserName\n"
          "CustomFileLine ComPort\n"
          "CustomFileLine SysopName\n"
          "SysopName Jane Doe\n");
    try {
        od_init();
    } catch (const DoorEnded &e) {
        // An exit during start-up arrives here as an exception and is reported with its code as a
        // plain test failure.
        FAIL() << "start-up ended the door with " << e.code;
    }
    EXPECT_EQ(od_control.od_info_type, INFO_CUSTOM);
    EXPECT_STREQ(od_control.user_name, "John Smith");
    EXPECT_EQ(od_control.user_timelimit, 30);
    EXPECT_EQ(od_control.port, 1);
    EXPECT_STREQ(od_control.sysop_name, "Jane Doe");
}

}  // namespace
