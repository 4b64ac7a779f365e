// The built door started with -P naming a directory that holds one of the
// BBS drop files: the caller's name reaches the chat bar, and at exit the
// file holds the caller's remaining time and is otherwise byte for byte the
// same. And one run that the configuration file shapes: chat colours,
// scroll distance, paging hours and page length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/screen.h"
#include "tests/support/proc_harness.h"

namespace {

using e2e::DoorRun;
using e2e::with_line;

#if defined(QUORTELA_HAVE_VTERM)

const char kDown[] = "\x1b[B";

std::string with_word(std::string bytes, size_t offset, unsigned value) {
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>(value >> 8);
    return bytes;
}

struct DropCase {
    const char *file;
    // The fixture as the door finds it (edited to say local where the
    // format can), and as it must be after the sysop took one minute.
    std::string given;
    std::string expected;
    bool on_socket;  // DOOR32.SYS: the caller on the socket it names (handle 3)
    const char *name = "John Smith";  // as the file writes it
};

std::vector<DropCase> drop_cases() {
    using e2e::fixture;
    std::vector<DropCase> cases;
    std::string door = with_line(fixture("DOOR.SYS"), 1, "COM0:");
    cases.push_back({"DOOR.SYS", door, with_line(with_line(door, 18, "2640"), 19, "44"), false});
    std::string dorinfo = with_line(fixture("DORINFO1.DEF"), 4, "COM0");
    cases.push_back({"DORINFO1.DEF", dorinfo, with_line(dorinfo, 12, "44"), false, "JOHN SMITH"});
    std::string chain = with_line(fixture("CHAIN.TXT"), 15, "0");  // not remote
    cases.push_back({"CHAIN.TXT", chain, with_line(chain, 16, "2640.00"), false, "JOHN SMITH"});
    std::string sfdoors = with_line(fixture("SFDOORS.DAT"), 5, "0");  // caller rate 0: local
    cases.push_back({"SFDOORS.DAT", sfdoors, with_line(sfdoors, 7, "44"), false});
    std::string callinfo = with_line(fixture("CALLINFO.BBS"), 28, "LOCAL");
    cases.push_back({"CALLINFO.BBS", callinfo, with_line(callinfo, 5, "44"), false});
    // Baud 0 is a local call; the minute moves from TimeLimit to Elapsed.
    std::string exitinfo = with_word(fixture("EXITINFO.BBS"), 0, 0);
    cases.push_back({"EXITINFO.BBS", exitinfo, with_word(with_word(exitinfo, 721, 16), 1293, 44), false});
    // Input only: never written.
    cases.push_back({"DOOR32.SYS", fixture("DOOR32.SYS"), fixture("DOOR32.SYS"), true});
    return cases;
}

class DropFile : public ::testing::TestWithParam<size_t> {};

TEST_P(DropFile, NameInTheBarAndOnlyTheTimeWrittenBack) {
    const DropCase c = drop_cases()[GetParam()];
    SCOPED_TRACE(c.file);
    ASSERT_FALSE(c.given.empty()) << "fixture missing";
    DoorRun run;
    run.drop_file(c.file, c.given);
    if (c.on_socket) run.caller_on_socket(3);
    run.console_on_pty();
    ASSERT_TRUE(run.start({"-P" + run.dir().path()})) << run.diagnostics();
    const std::string bar = std::string("Top : ") + c.name + "  Bottom : Jane Doe";
    ASSERT_TRUE(run.wait([&] { return run.console_screen().row_cp437(12).find(bar) != std::string::npos; }))
        << run.diagnostics();
    if (c.on_socket)
        EXPECT_TRUE(run.wait([&] { return run.caller_screen().row_text(12).find(bar) != std::string::npos; }));
    else
        EXPECT_TRUE(run.wait([&] { return run.console_screen().contains("Line: Local"); }))
            << "not in local mode";

    ASSERT_TRUE(run.console().send(kDown));
    ASSERT_TRUE(run.wait([&] { return run.console_screen().contains("Time left: 44 min"); }))
        << run.diagnostics();
    ASSERT_TRUE(run.console().send("\x1b"));
    ASSERT_EQ(run.wait_exit(), 10) << run.diagnostics();

    const std::string back = run.dir().read(c.file);
    EXPECT_EQ(back, c.expected);
    if (back != c.expected && back.size() == c.expected.size())
        for (size_t i = 0; i < back.size(); ++i)
            if (back[i] != c.expected[i]) {
                ADD_FAILURE() << "first difference at byte " << i;
                break;
            }
}

INSTANTIATE_TEST_SUITE_P(Formats, DropFile, ::testing::Range<size_t>(0, 7),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             std::string name = drop_cases()[info.param].file;
                             for (char &ch : name)
                                 if (ch == '.') ch = '_';
                             return name;
                         });

// The configuration's colours, scroll distance, paging hours and page
// length in one paged call.
TEST(ConfigurationFile, ShapesThePageAndTheChat) {
    if (e2e::last_minute_of_day()) GTEST_SKIP() << "23:59 lies outside the paging hours 0:00 23:59";
    DoorRun run;
    run.drop_file("DOOR.SYS", e2e::door_sys());
    std::vector<std::string> config = {"ChatUserColour  bright cyan", "ChatSysopColour yellow blue",
                                       "ScrollDistance  3", "PageDuration    1"};
    for (const char *day : {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"})
        config.push_back(std::string(day) + "PagingHours 0:00 23:59");
    run.config(config);
    run.caller_on_socket(7);
    run.console_on_pty();
    ASSERT_TRUE(run.start({"-P" + run.dir().path(), "--line=fd:7", "-PAGE"})) << run.diagnostics();

    // Paging is allowed now; one ring cycle, then no answer.
    ASSERT_TRUE(run.wait([&] { return run.caller_screen().contains("Why ya wanna chat?"); }))
        << run.diagnostics();
    ASSERT_TRUE(run.caller().send("config test\r"));
    ASSERT_TRUE(run.wait([&] { return run.caller_text().find("Smack [Enter] to Continue") != std::string::npos; }))
        << run.diagnostics();
    EXPECT_NE(run.caller_text().find("Sysop ain't picking up!"), std::string::npos);
    {
        CallerScreen s = run.caller_screen();
        size_t markers = 0;
        for (int r = 1; r <= 25; ++r)
            for (size_t at = s.row_text(r).find("<*>"); at != std::string::npos;
                 at = s.row_text(r).find("<*>", at + 1))
                ++markers;
        EXPECT_EQ(markers, 1u);
    }
    // The sysop's C at the prompt still opens the chat.
    ASSERT_TRUE(run.console().send("C"));
    ASSERT_TRUE(run.wait([&] { return run.caller_screen().row_text(12).find("Top : John Smith") != std::string::npos; }))
        << run.diagnostics();

    // Eleven lines fill the caller's window; the twelfth scrolls it by 3.
    std::string typed;
    for (int n = 1; n <= 11; ++n) typed += "c" + std::to_string(n) + "\r";
    typed += "c12";
    ASSERT_TRUE(run.caller().send(typed));
    ASSERT_TRUE(run.wait([&] { return run.caller_screen().row_text(9) == "c12"; })) << run.diagnostics();
    CallerScreen s = run.caller_screen();
    for (int r = 1; r <= 8; ++r) EXPECT_EQ(s.row_text(r), "c" + std::to_string(r + 3)) << "row " << r;
    EXPECT_EQ(s.at(9, 1).attr, 0x0B) << "the caller's colour";

    ASSERT_TRUE(run.console().send("sysop"));
    ASSERT_TRUE(run.wait([&] { return run.caller_screen().row_text(13) == "sysop"; })) << run.diagnostics();
    EXPECT_EQ(run.caller_screen().at(13, 1).attr, 0x16) << "the sysop's colour";
    EXPECT_TRUE(run.wait([&] {
        return run.console_screen().row_cp437(13) == "sysop" && run.console_screen().attr(13, 1) == 0x16;
    })) << run.diagnostics();

    ASSERT_TRUE(run.console().send("\x1b"));
    EXPECT_EQ(run.wait_exit(), 10) << run.diagnostics();
}

#else
TEST(DropFileE2e, NeedsLibvterm) { GTEST_SKIP() << "libvterm is not installed"; }
#endif

}  // namespace
