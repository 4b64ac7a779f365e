// The configuration reader: value readers, keyword table, comments and
// blanks, the callback, paging hours of the day, held-back values, the file
// name fallback, the door directory and the kit's own Linux keywords.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/config/config.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "kit/startup_report.h"
#include "tests/doubles/fake_clock.h"
#include "tests/doubles/fake_waiter.h"
#include "tests/doubles/fake_console.h"
#include "tests/doubles/fake_speaker.h"
#include "pc/pc.h"
#include "quortela/door.h"

namespace {

std::vector<std::pair<std::string, std::string>> calls;
// The pairs hold std::string, so both texts are copied here and can be compared after the reader
// has finished with its line.
void record_call(char *keyword, char *options) { calls.emplace_back(keyword, options); }

// What the fake rest of start-up saw, and the defaults it stores as the
// kit's own start-up does.
struct RestSeen {
    int runs = 0;
    // This flag and the next start as the opposite of what the tests expect, and the colour below
    // starts at a value no test expects, so a hook that never ran cannot pass for one that saw the
    // right state.
    bool is_callback = true;
    bool called_from_config = false;
    uint8_t chat_colour2 = 0xFF;
    std::string cwd;
} seen;

std::string current_dir() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? buf : "";
}

// Runs in place of the kit's own start-up, once the file has been read. It first records what it
// finds and only then stores its defaults, so a test can tell a value that was there before from
// one put back afterwards.
void fake_rest() {
    ++seen.runs;
    seen.is_callback = kit.config.is_callback;
    seen.called_from_config = kit.config.called_from_config;
    seen.chat_colour2 = od_control.od_chat_colour2;
    seen.cwd = current_dir();
    // 1440 is 24 * 60, one past 23:59 (1439). A test that still finds it knows that no paging line
    // was applied.
    od_control.od_pagestartmin = 1440;
    od_control.od_pageendmin = 1440;
    od_control.od_inactivity = 200;
    std::strcpy(od_control.sysop_name, "Drop File Sysop");
    std::strcpy(od_control.system_name, "Drop File BBS");
}

// Turns a Linux path into its backslash form, so that the temporary directory can also be named
// the DOS way.
std::string dos(const std::string &path) {
    std::string out = path;
    for (char &c : out)
        if (c == '/') c = '\\';
    return out;
}

// Gives each test a temporary directory of its own as the current directory. The usual test calls
// read(), which writes the configuration file and runs the reader, then looks at od_control, kit,
// calls and seen. Tests that go through several cases call fresh() between them, so that no value
// is carried over from the case before.
class ConfigTest : public ::testing::Test {
protected:
    std::string old_cwd, dir;
    FakeClock clock{TimeOfDay{12, 0, 0, 2}};  // a Tuesday
    // The reader is given a pointer to this buffer, so a test picks another file by copying a name
    // into it. It has room for 59 characters and the end mark.
    char name[60] = "QUORTELA.CFG";

    void SetUp() override {
        old_cwd = current_dir();
        // An array and not a pointer to a literal, because mkdtemp writes the final name over the
        // X's.
        char tmpl[] = "/tmp/config_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        ASSERT_EQ(chdir(tmpl), 0);
        // Asked from the system and not copied from tmpl, so that it has the same form as later
        // results of current_dir(), even where /tmp is a symbolic link.
        dir = current_dir();
        fresh();
    }
    void TearDown() override {
        kit_reset();
        config_set_startup_rest(nullptr);
        // Leaves the directory before it is deleted; the next test asks for its current directory
        // first thing.
        EXPECT_EQ(chdir(old_cwd.c_str()), 0);
        std::filesystem::remove_all(dir);
    }

    // Everything as at the start of a run, the reader installed as the door
    // installs it, in the test's directory.
    void fresh() {
        // The reset comes first, so that the assignments below are what the reader finds. Files
        // already written to the directory and the time of the fixture's clock are not touched: a
        // test that changes either keeps the change across this call.
        kit_reset();
        // Needed after a DoorDir line, which leaves the process in another directory, while the
        // configuration file is named relative to this one.
        ASSERT_EQ(chdir(dir.c_str()), 0);
        config_set_startup_rest(fake_rest);
        pc.clock = &clock;
        std::strcpy(name, "QUORTELA.CFG");
        od_control.od_config_filename = name;
        od_control.od_config_function = record_call;
        calls.clear();
        seen = RestSeen{};
    }

    // Takes a name relative to the test's directory, with subdirectories created as needed. The
    // stream is a temporary, closed at the end of its statement, so the text is on file before the
    // reader opens it.
    void write(const std::string &file, const std::string &text) {
        std::filesystem::create_directories(std::filesystem::path(dir + "/" + file).parent_path());
        std::ofstream(dir + "/" + file, std::ios::binary) << text;
    }
    void read(const std::string &text) {
        write("QUORTELA.CFG", text);
        option_config();
    }
};

// The same text goes through all three readers. 70000 keeps 70000 - 65536 = 4464 in 16 bits and
// fits whole in 32; 4294967297 is 2^32 + 1 and leaves 1 in both decimal readers. Leading
// characters are skipped, a minus sign among them, and reading ends at the first character that is
// no digit of the base: "2f8h" gives 2 in decimal and 0x2F8 in hex.
TEST(ConfigValues, DecimalAndHexReadersSkipToTheFirstDigitAndKeepLowBits) {
    struct Case {
        const char *value;
        uint16_t unsigned16;
        uint32_t ulong32;
        uint32_t hex;
    } const cases[] = {
        {"123", 123, 123, 0x123},
        {"", 0, 0, 0},
        {"none", 0, 0, 0},
        {"-5", 5, 5, 5},
        {"  x12y3", 12, 12, 0x12},
        {"70000", 4464, 70000, 0x70000},
        {"4294967297", 1, 1, 0x94967297},  // hex 0x4294967297: low 32 bits
        {"3F8", 3, 3, 0x3F8},
        {"2f8h", 2, 2, 0x2F8},
        {"0x3F8", 0, 0, 0},  // a hex value starts at its first decimal digit
        {"FF", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(get_config_unsigned(c.value), c.unsigned16);
        EXPECT_EQ(get_config_ulong(c.value), c.ulong32);
        EXPECT_EQ(get_config_hex(c.value), c.hex);
    }
}

// The accepted cases start with 1, T, Y or G, in either case; what follows that character does not
// matter. "on" is therefore false, and so is "-1", whose first character is the minus sign.
TEST(ConfigValues, IsTrueLooksAtTheFirstCharacterAfterBlanks) {
    for (const char *yes : {"1", "T", "true", "Yes", "y", "Good", "g", "  \tY"}) {
        SCOPED_TRACE(yes);
        EXPECT_TRUE(is_true(yes));
    }
    for (const char *no : {"", "0", "no", "False", "  ", "x1", "-1", "on"}) {
        SCOPED_TRACE(no);
        EXPECT_FALSE(is_true(no));
    }
}

// One call reads one time: numbers joined by separators such as a colon, up to a blank or another
// character that cannot join them. "9:00 17:30" gives 9 and 0 and stops at offset 4, on the blank.
// "1.2,3;4" stops at offset 6, past the separator after the third number. A minus sign joins
// nothing, so "9-17" ends after the 9, and "-17" yields no number and consumes nothing.
TEST(ConfigValues, GetNextTimeReadsUpToThreeNumbersAndStopsAfterThem) {
    struct Case {
        const char *text;
        int count;
        int16_t v0, v1, v2;
        size_t consumed;
    } const cases[] = {
        {"9:00 17:30", 2, 9, 0, 0, 4},
        {"  9 17", 1, 9, 0, 0, 3},
        {"1.2,3;4", 3, 1, 2, 3, 6},  // the fourth number is not read
        {"9:", 1, 9, 0, 0, 2},
        {"9-17", 1, 9, 0, 0, 1},
        {"-17", 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0},
        {"65537", 1, 1, 0, 0, 5},  // 16 bits kept
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // 99 is expected in no case, so these checks also show that the places without a number
        // are set to 0 and do not keep an earlier call's values.
        kit.config.gt_val[0] = kit.config.gt_val[1] = kit.config.gt_val[2] = 99;
        const char *end = get_next_time(c.text);
        EXPECT_EQ(kit.config.gt_num_vals, c.count);
        EXPECT_EQ(kit.config.gt_val[0], c.v0);
        EXPECT_EQ(kit.config.gt_val[1], c.v1);
        EXPECT_EQ(kit.config.gt_val[2], c.v2);
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed);
    }
    // A second call goes on from where the first stopped.
    const char *pos = get_next_time("9:00 17:30");
    // Starts on the blank before 17, which is skipped like any leading blank. This is how one line
    // gives a start and an end time.
    get_next_time(pos);
    EXPECT_EQ(kit.config.gt_num_vals, 2);
    EXPECT_EQ(kit.config.gt_val[0], 17);
    EXPECT_EQ(kit.config.gt_val[1], 30);
}

// Only a space starts a new word: the letter after a hyphen, an apostrophe or a tab is made small
// like the others. The newline at the end of the second case is removed.
TEST(ConfigValues, ToNameCapitalisesWordsAfterBlanks) {
    struct Case {
        const char *in, *out;
    } const cases[] = {
        {"JOHN SMITH", "John Smith"},
        {"mary-ANN o'BRIEN\n", "Mary-ann O'brien"},
        {"  x", "  X"},
        {"a\tb", "A\tb"},
        {"", ""},
        {"\xc4LFRED", "\xc4lfred"},  // bytes outside A-Z stay as they are
    };
    for (const Case &c : cases) {
        char buf[64];
        // toname changes the text in place, so it needs a writable copy and not the literal.
        std::strcpy(buf, c.in);
        toname(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

// Only a letter before the colon counts as a drive. What is left decides the kind of path:
// "C:\\DOORS" becomes absolute, "c:doors" stays relative, and "C:" alone becomes an empty path.
TEST(ConfigValues, DosPathsLoseTheirDriveAndUseSlashes) {
    EXPECT_EQ(kit_path_from_dos("C:\\DOORS\\QUORTELA"), "/DOORS/QUORTELA");
    EXPECT_EQ(kit_path_from_dos("c:doors"), "doors");
    EXPECT_EQ(kit_path_from_dos("C:"), "");
    EXPECT_EQ(kit_path_from_dos("/srv/bbs/node1"), "/srv/bbs/node1");
    EXPECT_EQ(kit_path_from_dos("doors\\quortela/x"), "doors/quortela/x");
    EXPECT_EQ(kit_path_from_dos("1:x"), "1:x");  // no drive letter
}

// Each getter returns long, so members of different widths share one table. Some cases show how a
// member's width cuts the number: port 257 is 256 + 1 and leaves 1, and a buffer of 70000 leaves
// 4464. Others show switches that are on by being named, such as "LocalMode no". The Personality
// case checks a side effect: PCBoard also turns the fossil driver off.
TEST_F(ConfigTest, EachKeywordSetsItsOwnMember) {
    struct Case {
        const char *line;
        std::function<long()> get;
        long want;
    } const cases[] = {
        {"Node 3", [] { return kit.config.node_number; }, 3},
        {"nOdE 3 ; the third line", [] { return kit.config.node_number; }, 3},
        {"NODE\t\t3\t", [] { return kit.config.node_number; }, 3},
        {"MaximumDoorTime 45", [] { return od_control.od_maxtime; }, 45},
        {"LockedBPS 115200", [] { return kit.config.forced_bps; }, 115200},
        {"LockedBPS 4294967297", [] { return kit.config.forced_bps; }, 1},
        {"SerialPort 257", [] { return kit.config.forced_port; }, 1},
        {"PortAddress 3F8", [] { return od_control.od_com_address; }, 0x3F8},
        {"PortAddress none", [] { return od_control.od_com_address; }, 0},
        {"PortIRQ 5", [] { return od_control.od_com_irq; }, 5},
        {"ReceiveBuffer 2048", [] { return od_control.od_com_rx_buf; }, 2048},
        {"TransmitBuffer 70000", [] { return od_control.od_com_tx_buf; }, 4464},
        {"FIFOTriggerSize 14", [] { return od_control.od_com_fifo_trigger; }, 14},
        {"DisableLogging", [] { return od_control.od_logfile_disable; }, 1},
        {"SwappingDisable yes", [] { return od_control.od_swapping_disable; }, 1},
        {"SwappingNoEMS", [] { return od_control.od_swapping_noems; }, 1},
        {"NoFossil", [] { return od_control.od_no_fossil; }, 1},
        {"NoFIFO", [] { return od_control.od_com_no_fifo; }, 1},
        {"LocalMode no", [] { return od_control.od_force_local; }, 1},
        {"Personality PCBoard", [] { return od_control.od_no_fossil; }, 1},
        {"ChatUserColour bright green", [] { return od_control.od_chat_colour2; }, 0x0A},
        {"ChatSysopColour bright red", [] { return od_control.od_chat_colour1; }, 0x0C},
        {"ChatUserColour black black", [] { return od_control.od_chat_colour2; }, 0},
        {"FileListTitleColour blue", [] { return od_control.od_list_title_col; }, 1},
        {"FileListNameColour green", [] { return od_control.od_list_name_col; }, 2},
        {"FileListSizeColour cyan", [] { return od_control.od_list_size_col; }, 3},
        {"FileListDescriptionColour red", [] { return od_control.od_list_comment_col; }, 4},
        {"FileListOfflineColour magenta", [] { return od_control.od_list_offline_col; }, 5},
        {"PagePromptColour brown", [] { return od_control.od_continue_col; }, 6},
        {"PopupMenuTitleColour grey", [] { return od_control.od_menu_title_col; }, 7},
        {"PopupMenuBorderColour bright blue", [] { return od_control.od_menu_border_col; }, 9},
        {"PopupMenuTextColour bright green", [] { return od_control.od_menu_text_col; }, 0x0A},
        {"PopupMenuKeyColour bright cyan", [] { return od_control.od_menu_key_col; }, 0x0B},
        {"PopupMenuHighlightColour bright red", [] { return od_control.od_menu_highlight_col; }, 0x0C},
        {"PopupMenuHighKeyColour black white", [] { return od_control.od_menu_highkey_col; }, 0x70},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        fresh();
        read(std::string(c.line) + "\n");
        EXPECT_EQ(c.get(), c.want);
        // A keyword the reader knows must not be handed to the callback as well.
        EXPECT_TRUE(calls.empty());
    }
}

// Values longer than their member are cut, here to 59, 79 and 32 characters. A semicolon starts a
// comment even in the middle of a word, so "node;1" keeps only "node". Backslashes are stored as
// written, and a LogFileName line without a value leaves the default name.
TEST_F(ConfigTest, TextKeywordsAreCutToTheirMembers) {
    const std::string long70(70, 'p');
    struct Case {
        std::string line;
        std::function<std::string()> get;
        std::string want;
    } const cases[] = {
        {"BBSDir /srv/bbs/node1", [] { return od_control.info_path; }, "/srv/bbs/node1"},
        {"BBSDir /srv/bbs/node;1", [] { return od_control.info_path; }, "/srv/bbs/node"},
        {"BBSDir C:\\BBS\\NODE1\\", [] { return od_control.info_path; }, "C:\\BBS\\NODE1\\"},
        {"BBSDir " + long70, [] { return od_control.info_path; }, long70.substr(0, 59)},
        {"LogFileName " + std::string(90, 'l'), [] { return od_control.od_logfile_name; },
         std::string(79, 'l')},
        {"LogFileName", [] { return od_control.od_logfile_name; }, "DOOR.LOG"},
        {"SwappingDir /var/tmp ; swap", [] { return od_control.od_swapping_path; }, "/var/tmp"},
        {"Personality RemoteAccess", [] { return kit.config.desired_personality; }, "RemoteAccess"},
        {"Personality " + std::string(40, 'w'), [] { return kit.config.desired_personality; },
         std::string(32, 'w')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        fresh();
        read(c.line + "\n");
        EXPECT_EQ(c.get(), c.want);
    }
}

// Nine lines give five calls, as blank lines and lines with only a comment give none. Only blanks
// part a keyword from its value, so "Node=3" is one keyword with an empty value. Blanks inside a
// value are kept and those at its ends dropped. The keyword of 40 characters arrives cut to 32,
// ending in "ALLXY".
TEST_F(ConfigTest, UnknownKeywordsReachTheCallbackTrimmedAndUpperCased) {
    read("ScrollDistance -4 ; remark\n"
         "Node=3\n"
         "   \t \n"
         "; only a comment\n"
         "\t ; a comment after blanks\n"
         "\n"
         "Mystery\t  spaced   value  \t\n"
         "AKeywordOfFortyCharactersInAllXYZ1234567 v\n"
         "Lonely\n");
    std::vector<std::pair<std::string, std::string>> want = {
        {"SCROLLDISTANCE", "-4"},
        {"NODE=3", ""},
        {"MYSTERY", "spaced   value"},
        {"AKEYWORDOFFORTYCHARACTERSINALLXY", "v"},
        {"LONELY", ""},
    };
    // Compares the order of the calls too, which has to be that of the lines.
    EXPECT_EQ(calls, want);
    EXPECT_EQ(kit.config.node_number, -1);  // "Node=3" is no Node line
}

TEST_F(ConfigTest, TheDoorsCallbackTakesScrollDistance) {
    od_control.od_config_function = CustomConfigFunction;
    scroll_distance = 9;
    read("scrolldistance +5\n");
    EXPECT_EQ(scroll_distance, 5);
    fresh();
    od_control.od_config_function = CustomConfigFunction;
    // No number in the value, so the 5 read before is expected to stay. This works because
    // scroll_distance is the door's variable and fresh() does not set it; for the same reason the
    // test puts 9 back by hand.
    read("ScrollDistance many\n");
    EXPECT_EQ(scroll_distance, 5);
    scroll_distance = 9;
}

// Times become minutes since midnight: 9:00 is 540 and 17:30 is 17 * 60 + 30 = 1050. A minus sign
// does not part two times, so "9-17" gives 540 and then 0. Of two lines for the same day the later
// one counts. Out of range numbers are computed as they stand: 25:99 is 25 * 60 + 99 = 1599, and
// 1.2.3 is 62, its third number unused.
TEST_F(ConfigTest, OnlyTodaysPagingHoursCount) {
    struct Case {
        const char *text;
        int start, end;
    } const cases[] = {
        {"TuesdayPagingHours 9:00 17:30\n", 540, 1050},
        {"TuesdayPagingHours 9 17\n", 540, 1020},
        {"TuesdayPagingHours 9-17\n", 540, 0},
        {"MondayPagingHours 1 2\nTuesdayPagingHours 9 17\nWednesdayPagingHours 3 4\n", 540, 1020},
        {"TuesdayPagingHours 8 9\ntuesdaypaginghours 10:30 23:59\n", 630, 1439},
        {"MondayPagingHours 9 17\nSundayPagingHours 9 17\n", 1440, 1440},
        {"TuesdayPagingHours 25:99 1.2.3\n", 1599, 62},  // no range check
        {"TuesdayPagingHours\n", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        fresh();
        read(c.text);
        EXPECT_EQ(od_control.od_pagestartmin, c.start);
        EXPECT_EQ(od_control.od_pageendmin, c.end);
    }
    // The weekday comes from the clock, taken when the reader starts.
    fresh();
    // fresh() leaves the clock alone, so Sunday holds from here to the end of the test. It has to
    // be set before read(), where the weekday is looked up.
    clock.set_time_of_day({23, 59, 0, 0});
    read("SaturdayPagingHours 1 2\nSundayPagingHours 0:00 23:59\n");
    EXPECT_EQ(od_control.od_pagestartmin, 0);
    EXPECT_EQ(od_control.od_pageendmin, 1439);
}

// Each of these members, page length apart, is also written by fake_rest, so finding the file's
// value shows that the reader stores it again after that call. Stored only while reading, "Jane
// Doe" would have become "Drop File Sysop".
TEST_F(ConfigTest, HeldBackValuesWinOverTheRestOfStartUp) {
    read("SysopName Jane Doe\n"
         "SystemName The Quiet Board\n"
         "InactivityTimeout 120\n"
         "PageDuration 300\n"
         "TuesdayPagingHours 9 17\n");
    EXPECT_EQ(seen.runs, 1);
    EXPECT_FALSE(seen.is_callback);
    // The flag is up only while the rest of start-up runs; the check two lines on finds it down
    // again.
    EXPECT_TRUE(seen.called_from_config);
    EXPECT_FALSE(kit.config.is_callback);
    EXPECT_FALSE(kit.config.called_from_config);
    EXPECT_STREQ(od_control.sysop_name, "Jane Doe");
    EXPECT_STREQ(od_control.system_name, "The Quiet Board");
    EXPECT_EQ(od_control.od_inactivity, 120);
    EXPECT_EQ(od_control.od_page_len, 44);  // low 8 bits of 300
    EXPECT_EQ(od_control.od_pagestartmin, 540);
    EXPECT_EQ(od_control.od_pageendmin, 1020);
}

TEST_F(ConfigTest, WithoutThoseLinesTheStartUpValuesStay) {
    read("Node 2\n");
    EXPECT_STREQ(od_control.sysop_name, "Drop File Sysop");
    EXPECT_STREQ(od_control.system_name, "Drop File BBS");
    EXPECT_EQ(od_control.od_inactivity, 200);
    // fake_rest does not set the page length, so this 15 is the kit's value from the reset and not
    // one of the fake's defaults.
    EXPECT_EQ(od_control.od_page_len, 15);
    EXPECT_EQ(od_control.od_pagestartmin, 1440);
    EXPECT_EQ(kit.config.final_dir, nullptr);
    EXPECT_EQ(current_dir(), dir);
}

// The value is kept as a signed 16-bit number before it is compared with 0. 40000 turns into 40000
// - 65536 = -25536 and is refused, while 70000 wraps to 4464, which is positive and so accepted.
TEST_F(ConfigTest, InactivityTimeoutOfZeroOrBelowKeepsTheDefault) {
    struct Case {
        const char *value;
        int want;
    } const cases[] = {{"0", 200}, {"none", 200}, {"40000", 200}, {"70000", 4464}, {"30", 30}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        fresh();
        read(std::string("InactivityTimeout ") + c.value + "\n");
        EXPECT_EQ(od_control.od_inactivity, c.want);
    }
}

TEST_F(ConfigTest, NamesAreCutTo39Characters) {
    read("SysopName " + std::string(45, 's') + "\nSystemName " + std::string(50, 'b') + "\n");
    EXPECT_EQ(std::string(od_control.sysop_name), std::string(39, 's'));
    EXPECT_EQ(std::string(od_control.system_name), std::string(39, 'b'));
}

TEST_F(ConfigTest, ColourSetToBlackIsLeftForTheKitsDefault) {
    // Black on black is attribute 0, the same as a colour never set. fake_rest stores no colours,
    // so the test can only check that it was shown the 0.
    read("ChatUserColour black black\nChatSysopColour\n");
    // The rest of start-up sees 0 and stores its default then.
    EXPECT_EQ(seen.chat_colour2, 0);
    EXPECT_EQ(od_control.od_chat_colour1, 7);  // no colour word: light grey
}

TEST_F(ConfigTest, MissingFileIsNoErrorButNotesIt) {
    std::strcpy(name, "nothere.cfg");
    option_config();
    EXPECT_EQ(od_control.od_error, 4);
    // A missing file does not stop start-up: the rest still runs, once, and od_error tells what
    // happened.
    EXPECT_EQ(seen.runs, 1);
    EXPECT_TRUE(calls.empty());

    fresh();
    std::strcpy(name, "");  // "-C" with nothing behind it
    // The usual file is there on purpose. The node number staying at -1 shows that an empty name
    // is not replaced by a default one.
    write("QUORTELA.CFG", "Node 4\n");
    option_config();
    EXPECT_EQ(od_control.od_error, 4);
    EXPECT_EQ(kit.config.node_number, -1);
}

TEST_F(ConfigTest, OnlyARegularFileIsRead) {
    // A FIFO would block the open and /dev/zero would never end: neither
    // counts as a configuration file, nor as a custom drop file.
    ASSERT_EQ(mkfifo((dir + "/fifo.cfg").c_str(), 0600), 0);
    for (const char *file : {"fifo.cfg", "/dev/zero"}) {
        SCOPED_TRACE(file);
        fresh();
        std::strcpy(name, file);
        option_config();
        EXPECT_EQ(od_control.od_error, 4);
    }
    fresh();
    setenv("RA", "/dev", 1);  // the last place searched: /dev/zero is found there
    // The second CustomFileName names the FIFO in the current directory, so both kinds of file are
    // tried as drop files. INFO_NONE means that neither was taken.
    read("CustomFileName zero\nCustomFileLine UserName\nCustomFileName fifo.cfg\n");
    // The environment belongs to the whole test program and kit_reset is not relied on to restore
    // it, so the variable is removed before the check.
    unsetenv("RA");
    EXPECT_EQ(od_control.od_info_type, INFO_NONE);
}

TEST_F(ConfigTest, NoNameMeansDoorCfg) {
    write("door.cfg", "Node 4\n");
    // A null name is not the same as an empty one: here the reader turns to door.cfg, where an
    // empty name ends in error 4.
    od_control.od_config_filename = nullptr;
    option_config();
    EXPECT_EQ(kit.config.node_number, 4);
    EXPECT_EQ(od_control.od_error, 0);
}

// The two files hold different node numbers, so the number tells which one was read. "sub/Q.CFG"
// exists and gives 8, although a file with the bare name is there too: the fallback comes only
// after the full path has failed. A path ending in a slash has no bare name to fall back to and
// gives -1.
TEST_F(ConfigTest, AMissingPathFallsBackToTheBareName) {
    write("Q.CFG", "Node 6\n");
    write("sub/Q.CFG", "Node 8\n");
    struct Case {
        std::string name;
        int node;
    } const cases[] = {
        {"/no/such/dir/Q.CFG", 6},
        {"C:\\NOWHERE\\Q.CFG", 6},
        {"D:Q.CFG", 6},
        {"no/such/Q.CFG", 6},
        {"sub/Q.CFG", 8},
        {"sub\\Q.CFG", 8},
        {"C:" + dos(dir) + "\\sub\\Q.CFG", 8},
        {"/no/such/dir/", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        std::snprintf(name, sizeof name, "%s", c.name.c_str());
        // snprintf cuts a name that does not fit, so this stops the test before a shortened name
        // is tried in its place.
        ASSERT_LT(c.name.size(), sizeof name);
        option_config();
        EXPECT_EQ(kit.config.node_number, c.node);
    }
}

// The change of directory has to come last, because the rest of start-up still runs where the door
// was started; seen.cwd was recorded there and proves it. A value is first converted from its DOS
// form, so "C:" is empty and changes nothing, while "C:\\" is the root.
TEST_F(ConfigTest, DoorDirChangesDirectoryLastAndRemembersWhereItWas) {
    std::filesystem::create_directories(dir + "/sub/deeper");
    struct Case {
        std::string value;
        std::string cwd;
    } const cases[] = {
        {"sub", dir + "/sub"},
        {"sub\\deeper\\", dir + "/sub/deeper"},
        {"sub/deeper/", dir + "/sub/deeper"},
        {"C:" + dos(dir) + "\\sub", dir + "/sub"},
        {"C:", dir},         // a drive alone changes nothing
        {"nowhere", dir},    // a directory that is not there leaves it as it was
        {"C:\\", "/"},       // the backslash after the colon stays: the root
        {"\\", "/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        fresh();
        read("DoorDir " + c.value + "\n");
        EXPECT_EQ(seen.cwd, dir);  // not before the rest of start-up
        EXPECT_EQ(current_dir(), c.cwd);
        // Set for every case, also for those where the directory did not change. Checked for null
        // first, as the text comparison needs a string.
        ASSERT_NE(kit.config.final_dir, nullptr);
        EXPECT_STREQ(kit.config.final_dir, dir.c_str());
    }
}

// Keywords are matched in any case. Charset and Speaker values are stored in small letters, "auto"
// as an empty string, while paths and commands are kept as written. The %d stays in the text at
// this stage.
TEST_F(ConfigTest, LinuxKeywordsSetTheKitsOptions) {
    read("SerialDevice /dev/ttyS%d\n"
         "charset utf8\n"
         "ConsoleSocket /run/quortela/node%d.sock\n"
         "Speaker KIOCSOUND\n"
         "PageNotify /usr/local/bin/notify-sysop --loud\n");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(kit.options.serial_device, "/dev/ttyS%d");
    EXPECT_EQ(kit.options.charset, "utf8");
    // Where the node socket is published; the console stays the default pair.
    EXPECT_EQ(kit.options.console_socket, "/run/quortela/node%d.sock");
    EXPECT_EQ(kit.options.console_spec, "");
    EXPECT_EQ(kit.options.speaker, "kiocsound");
    EXPECT_EQ(kit.options.page_notify, "/usr/local/bin/notify-sysop --loud");

    fresh();
    read("Charset CP437\nSpeaker auto\n");
    EXPECT_EQ(kit.options.charset, "cp437");
    EXPECT_EQ(kit.options.speaker, "");

    fresh();
    read("Charset KOI8-R\nSpeaker loud\n");  // unknown values change nothing
    EXPECT_EQ(kit.options.charset, "");
    EXPECT_EQ(kit.options.speaker, "");
}

// The options are filled before the file is read, as a command line would fill them, and each line
// then offers a different value. ConsoleSocket is compared through console_spec, which must keep
// "tty".
TEST_F(ConfigTest, TheCommandLineWinsOverLinuxKeywords) {
    kit.options.serial_device = "/dev/ttyUSB0";
    kit.options.charset = "cp437";
    kit.options.console_spec = "tty";
    kit.options.speaker = "bell";
    kit.options.page_notify = "/bin/true";
    read("SerialDevice /dev/ttyS1\nCharset UTF8\nConsoleSocket /tmp/s\nSpeaker none\n"
         "PageNotify /bin/false\n");
    EXPECT_EQ(kit.options.serial_device, "/dev/ttyUSB0");
    EXPECT_EQ(kit.options.charset, "cp437");
    EXPECT_EQ(kit.options.console_spec, "tty");
    EXPECT_EQ(kit.options.speaker, "bell");
    EXPECT_EQ(kit.options.page_notify, "/bin/true");
}

TEST_F(ConfigTest, PersonalitySystemIsSwitchedOnByItsHook) {
    EXPECT_FALSE(kit.config.personality_system);
    option_mps();
    EXPECT_TRUE(kit.config.personality_system);
    config_reset();
    EXPECT_FALSE(kit.config.personality_system);
}

TEST_F(ConfigTest, LongLinesAreReadAsSeveralLines) {
    // 256 characters make a line; the rest is a line of its own.
    read("Node 7\nBBSDir " + std::string(249, 'a') + "Node 5\n" + std::string(1000, 'x') + "\n");
    EXPECT_EQ(std::string(od_control.info_path), std::string(59, 'a'));
    EXPECT_EQ(kit.config.node_number, 5);
    ASSERT_EQ(calls.size(), 4u);  // 1000 = 256 + 256 + 256 + 232
    // Each of the four pieces is one long word, so each arrives as a keyword cut to 32 characters.
    for (const auto &call : calls) EXPECT_EQ(call.first, std::string(32, 'X'));

    fresh();  // a line of exactly 256 characters and its line end
    // 12 + 244 is again 256, this time with the line end right behind. That line end must not
    // swallow or split the Node line after it.
    read("SwappingDir " + std::string(244, 'd') + "\nNode 9\n");
    EXPECT_EQ(std::string(od_control.od_swapping_path), std::string(79, 'd'));
    EXPECT_EQ(kit.config.node_number, 9);
    EXPECT_TRUE(calls.empty());
}

TEST_F(ConfigTest, BinaryGarbageAndDosLineEndsAreReadSafely) {
    std::string garbage;
    // A fixed seed and unsigned arithmetic, which wraps at 32 bits, give the same bytes on every
    // run, so a failure can be repeated.
    uint32_t seed = 12345;
    for (int i = 0; i < 65536; ++i) {
        seed = seed * 1103515245u + 12345u;
        garbage += static_cast<char>(seed >> 16);
    }
    // The line end in front closes whatever line the random bytes left open; without it "Node 9"
    // would be the tail of that line and not a keyword.
    read(garbage + "\r\nNode 9\r\nPageDuration 4294967340\r\nSysopName Jane\r\n");
    EXPECT_EQ(kit.config.node_number, 9);
    EXPECT_STREQ(od_control.sysop_name, "Jane");
    EXPECT_EQ(od_control.od_page_len, 44);  // 2^32 + 44: the low bits
}

// The reader inside the kit's real start-up: the kit's defaults come
// between the file and the held-back values.
TEST_F(ConfigTest, RealStartUpStoresDefaultsBeforeTheHeldBackValues) {
    // Takes fake_rest out again, so that the reader goes on into the kit's own start-up code.
    config_set_startup_rest(nullptr);
    auto c = std::make_unique<FakeClock>(TimeOfDay{12, 0, 0, 2});
    // Taken before the call below, which moves c away. Arguments are evaluated in no fixed order,
    // so asking c for its pointer inside that call could give null.
    FakeClock *raw_clock = c.get();
    kit_use(nullptr, std::make_unique<FakeConsole>(raw_clock), std::move(c),
            std::make_unique<FakeWaiter>(*raw_clock), std::make_unique<FakeSpeaker>(raw_clock));
    pc.clock = nullptr;  // the reader takes the kit's clock then
    // od_init calls the reader through this hook, which is why the test writes the file itself and
    // does not use read().
    od_control.od_config_file = option_config;
    std::filesystem::create_directories(dir + "/sub");
    write("QUORTELA.CFG",
          "LocalMode\n"
          "ChatUserColour black black\n"
          "ChatSysopColour bright green\n"
          "TuesdayPagingHours 9 17\n"
          "InactivityTimeout 0\n"
          "PageDuration 300\n"
          "SysopName Jane Doe\n"
          "DoorDir sub\n");
    od_init();
    // The file set this colour to 0, so the default replaced it; the sysop's colour below was not
    // 0 and stays as the file gave it.
    EXPECT_EQ(od_control.od_chat_colour2, 0x0F);
    EXPECT_EQ(od_control.od_chat_colour1, 0x0A);
    EXPECT_EQ(od_control.od_pagestartmin, 540);
    EXPECT_EQ(od_control.od_pageendmin, 1020);
    EXPECT_EQ(od_control.od_inactivity, 200);
    EXPECT_EQ(od_control.od_page_len, 44);
    EXPECT_STREQ(od_control.sysop_name, "Jane Doe");
    EXPECT_EQ(current_dir(), dir + "/sub");
}

}  // namespace

namespace {
// Each line alone: the warning it gives (with the file and line number), or
// none. What the reader makes of the value is unchanged by the warning.
TEST_F(ConfigTest, LinesNotUnderstoodAreWarnedAboutWithTheirLineNumber) {
    // The warning is only a part of the expected text. The number it says was read matches the
    // value readers: "1h" is read as 1, "-5" as 5, and 300 as 300 - 256 = 44.
    struct Case {
        const char *line;
        const char *warning;  // "" none
    } cases[] = {
        {"Node 3 ; remark", ""},
        {"Node three", "Node \"three\" is not a whole number; read as 0"},
        {"MaximumDoorTime 1h", "MaximumDoorTime \"1h\" is not a whole number; read as 1"},
        {"InactivityTimeout -5", "InactivityTimeout \"-5\" is not a whole number; read as 5"},
        {"InactivityTimeout 40000", "InactivityTimeout 40000 is more than 32767"},
        {"PageDuration 300", "PageDuration 300 is more than 255; read as 44"},
        {"PageDuration 127", ""},
        {"PageDuration 128", "PageDuration rings at most 127 cycles; 128 rings none"},
        {"PageDuration 255", "255 rings none"},
        {"PageDuration", "PageDuration \"\" is not a whole number; read as 0"},
        {"LockedBPS 115200", ""},
        {"LocalMode no", "LocalMode takes no value: it is on whatever follows it (\"no\")"},
        {"NoFossil", ""},
        {"PortAddress 3F8", ""},
        {"PortAddress F8", "PortAddress \"F8\" is not a hexadecimal address"},
        {"ChatUserColour bright white on blue", "\"on\" is no colour word"},
        {"ChatUserColour bright white blue", ""},
        {"ChatSysopColour", "ChatSysopColour without a colour gives grey on black"},
        {"MondayPagingHours 9:00 17:30", ""},
        {"FridayPagingHours 9 17", ""},
        {"MondayPagingHours 9-17", "\"9-17\" is not two times such as 9:00 17:30; read as 9:00 to 0:00"},
        {"SundayPagingHours 25:00 26:00", "is not two times"},
        {"SundayPagingHours 9:00", "read as 9:00 to 0:00"},
        {"Personality PCBoard", ""},
        {"Personality Maximus", "\"Maximus\" is none of STANDARD, REMOTEACCESS, WILDCAT and PCBOARD"},
        {"Charset utf-8", ""},
        {"Charset EBCDIC", "Charset \"EBCDIC\" is none of Auto, CP437 and UTF8; Auto is used"},
        {"Speaker auto", ""},
        {"Speaker loud", "Speaker \"loud\" is none of auto, evdev"},
        {"ScrollDistance 5", ""},
        {"ScrollDistance banana", "ScrollDistance needs a number of lines; it stays as it was"},
        {"ScrolDistance 5", "unknown keyword \"SCROLDISTANCE\""},
        {"Node=3", "unknown keyword \"NODE=3\""},
        {"\x01\xff junk", "unknown keyword \"\\x01\\xFF\""},
    };
    for (const Case &c : cases) {
        fresh();
        // ScrollDistance is read by the door's own callback, so record_call would not do for the
        // cases that use it.
        od_control.od_config_function = CustomConfigFunction;
        read(std::string("; first line\n") + c.line + "\n");
        if (!*c.warning) {
            EXPECT_TRUE(startup_report.warnings.empty())
                << c.line << ": " << ::testing::PrintToString(startup_report.warnings);
        } else {
            // Exactly one warning for a line. The assertion also guards the index below, which
            // needs a first element.
            ASSERT_EQ(startup_report.warnings.size(), 1u) << c.line;
            const std::string &w = startup_report.warnings[0];
            // rfind from position 0 can match only at the very start, so this tests that the
            // warning begins with the full path and the line number.
            EXPECT_EQ(w.rfind(dir + "/QUORTELA.CFG line 2: ", 0), 0u) << w;
            EXPECT_NE(w.find(c.warning), std::string::npos) << c.line << ": " << w;
        }
    }
    // One of the cases set this global to 5, and the fixture does not put it back.
    scroll_distance = 9;
}

TEST_F(ConfigTest, LineNumbersCountTheFilesLines) {
    // A line longer than the reader's 256 characters is still one line of
    // the file; an empty line and a comment count too.
    od_control.od_config_function = CustomConfigFunction;
    read("Node 1\r\n\r\n; remark\r\nBBSDir " + std::string(300, 'a') + "\r\nBogus 1\r\n");
    ASSERT_GE(startup_report.warnings.size(), 2u);
    EXPECT_NE(startup_report.warnings[0].find("line 4: unknown keyword \"AAAA"), std::string::npos)
        << startup_report.warnings[0];  // the rest of the long line, read as a line of its own
    EXPECT_NE(startup_report.warnings.back().find("line 5: unknown keyword \"BOGUS\""), std::string::npos)
        << startup_report.warnings.back();
    scroll_distance = 9;
}

TEST_F(ConfigTest, RandomBytesGiveABoundedNumberOfWarnings) {
    std::string garbage;
    uint32_t seed = 99;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        garbage += static_cast<char>(seed >> 16);
    }
    od_control.od_config_function = CustomConfigFunction;
    read(garbage);
    // The list stops at 20 warnings, and those past it are only counted, so a file of rubbish
    // cannot flood the report.
    EXPECT_EQ(startup_report.warnings.size(), 20u);
    EXPECT_GT(startup_report.warnings_dropped, 0u);
    for (const std::string &w : startup_report.warnings)
        for (char ch : w) EXPECT_TRUE(ch >= 32 && ch < 127) << ::testing::PrintToString(w);
}

// The default file may be absent without a word. After kit_config_required() the same absence is
// reported, with the name as it was given and not the bare name tried second.
TEST_F(ConfigTest, MissingFileIsAWarningOnlyWhenNamedBySysop) {
    option_config();
    EXPECT_TRUE(startup_report.warnings.empty());
    fresh();
    std::strcpy(name, "/no/such/OTHER.CFG");
    kit_config_required();
    option_config();
    ASSERT_EQ(startup_report.warnings.size(), 1u);
    EXPECT_EQ(startup_report.warnings[0],
              "configuration file /no/such/OTHER.CFG not found; the door starts with its defaults");
    // A name with a directory is tried as given and then bare in the current directory; the
    // program's own directory is not tried for it.
    std::vector<std::string> tried = {"/no/such/OTHER.CFG", "OTHER.CFG"};
    EXPECT_EQ(startup_report.config_tried, tried);
}

TEST_F(ConfigTest, ABareNameIsAlsoLookedForBesideTheProgram) {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    // readlink does not end the text with a zero, so the string is built from the returned length.
    std::string beside = std::string(exe, n);
    // Cuts the program's name off, leaving its directory without a slash at the end.
    beside = beside.substr(0, beside.rfind('/'));
    std::strcpy(name, "QTEST-BESIDE-NONE.CFG");
    option_config();
    // The order matters: the current directory comes before the program's, so a file in the former
    // wins.
    std::vector<std::string> tried = {"QTEST-BESIDE-NONE.CFG", beside + "/QTEST-BESIDE-NONE.CFG"};
    EXPECT_EQ(startup_report.config_tried, tried);
    EXPECT_EQ(startup_report.config_path, "");
    // Found in the current directory: nothing else is looked at.
    fresh();
    read("Node 4\n");
    // The list holds the name as it was tried, while config_path holds the full path of the file
    // that was found.
    EXPECT_EQ(startup_report.config_tried, std::vector<std::string>{"QUORTELA.CFG"});
    EXPECT_EQ(startup_report.config_path, dir + "/QUORTELA.CFG");
}
}  // namespace
