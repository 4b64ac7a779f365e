// The pure drop-file readers, one table over every format's fixture: the
// bytes alone in, the caller's record out, without the search or the
// control record (dropfile_test.cpp reads them as start-up does).
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "kit/dropfile/formats.h"
#include "tests/support/test_text.h"

namespace {

using dropfile::DropFormat;
using dropfile::DropRecord;


// A field as text, "-" when the file left it unset.
template <class T>
std::string shown(const std::optional<T> &v) {
    return v ? std::to_string(*v) : "-";
}

// Every field of the record, one "name=value" each, so that a difference
// names the field.
std::string fields(const DropRecord &r) {
    // Both sides of the comparison go through this text, so a field left out here would go
    // unchecked, and a new DropRecord field needs an entry of its own. The optional fields go
    // through shown(), which keeps an unset value apart from 0.
    std::ostringstream o;
    o << "name=" << r.name << "\nhandle=" << r.handle << "\nlocation=" << r.location
      << "\nsysop=" << r.sysop << "\nsystem=" << r.system << "\nminutes=" << shown(r.minutes)
      << "\nsecurity=" << shown(r.security) << "\nansi=" << r.ansi << "\navatar=" << r.avatar
      << "\nrip=" << r.rip << "\nscreen_length=" << shown(r.screen_length)
      << "\nuser_num=" << shown(r.user_num) << "\nrate=" << shown(r.rate)
      << "\nsays_local=" << r.says_local << "\ncom_port=" << r.com_port << "\nnode=" << r.node
      << "\ndoor32=" << r.door32_comm_type << "," << r.door32_handle << "\n";
    return o.str();
}

TEST(DropfileReaders, EveryFormatsFixture) {
    struct Case {
        const char *file;
        DropFormat format;
        DropRecord want;
    };
    // Fields that a row does not fill keep DropRecord's defaults, so the comparison also catches a
    // reader that sets something the row does not expect.
    auto record = [](auto fill) {
        DropRecord r;
        fill(r);
        return r;
    };
    const Case cases[] = {
        {"DOOR.SYS", DropFormat::DoorSys, record([](DropRecord &r) {
             r.name = "John Smith", r.handle = "Smitty", r.location = "Springfield, USA";
             r.sysop = "Jane Doe";
             r.minutes = 45, r.security = 50, r.ansi = true, r.screen_length = 24, r.user_num = 7;
             r.rate = 38400, r.com_port = 1, r.node = 1;
         })},
        {"DOOR32.SYS", DropFormat::Door32, record([](DropRecord &r) {
             // Expects a comm type and a handle where the other rows have a com_port; location,
             // sysop, system and screen length stay at their defaults.
             r.name = "John Smith", r.handle = "Smitty";
             r.minutes = 45, r.security = 50, r.ansi = true, r.user_num = 7;
             r.rate = 38400, r.node = 1, r.door32_comm_type = 2, r.door32_handle = 3;
         })},
        {"DORINFO1.DEF", DropFormat::Dorinfo, record([](DropRecord &r) {
             // No handle, node, user number or screen length is expected from this format.
             r.name = "JOHN SMITH", r.location = "SPRINGFIELD, USA";
             r.sysop = "JANE DOE", r.system = "THE TEST BOARD";
             r.minutes = 45, r.security = 50, r.ansi = true, r.rate = 38400, r.com_port = 1;
         })},
        {"CHAIN.TXT", DropFormat::ChainTxt, record([](DropRecord &r) {
             r.name = "JOHN SMITH", r.handle = "SMITTY";
             r.sysop = "Jane Doe", r.system = "The Test Board";
             r.minutes = 45, r.security = 50, r.ansi = true, r.screen_length = 24, r.user_num = 7;
             r.rate = 38400, r.com_port = 1;
         })},
        {"SFDOORS.DAT", DropFormat::Sfdoors, record([](DropRecord &r) {
             r.name = "John Smith", r.location = "Springfield, USA";
             r.minutes = 45, r.security = 50, r.ansi = true, r.user_num = 7;
             r.rate = 38400, r.com_port = 1, r.node = 1;
         })},
        {"CALLINFO.BBS", DropFormat::Callinfo, record([](DropRecord &r) {
             // Apart from the screen length, this is the same record as the SFDOORS.DAT row.
             r.name = "John Smith", r.location = "Springfield, USA";
             r.minutes = 45, r.security = 50, r.ansi = true, r.screen_length = 24, r.user_num = 7;
             r.rate = 38400, r.com_port = 1, r.node = 1;
         })},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::string bytes = fixture(c.file);
        // Ends the test before a reader's answer to no bytes at all could be mistaken for its
        // answer to the format.
        ASSERT_FALSE(bytes.empty());
        std::optional<DropRecord> got = dropfile::record_of(c.format, bytes);
        // Reading *got from an empty optional is undefined, so this check has to be a fatal one.
        // It ends the whole test, while the EXPECT below lets the remaining formats run after a
        // mismatch.
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(fields(*got), fields(c.want));
    }
}

// Line 9 of DOOR32.SYS is minutes, but WWIV (line 4 "WWIV 5.x") writes
// seconds there: read as minutes its caller would get sixty times the time.
TEST(DropfileReaders, Door32TimeIsSecondsFromWwivOnly) {
    struct Case {
        const char *bbs_id, *time_left;
        std::optional<int> minutes;
    } cases[] = {
        {"WWIV 5.7.2.1234", "1200", 20},
        {"WWIV 5.7", "2700", 45},
        {"wwiv 5.0", "3600", 60},
        {"  WWIV", "600", 10},
        {"WWIV 5.7", "59", 0},            // under a minute: none, never more than WWIV gave
        {"WWIV 5.7", "1440", 24},         // would pass for minutes, and is not
        {"WWIV 5.7", "999999", 1440},     // at most a day
        {"WWIV 5.7", "-60", 0},
        {"WWIV 5.7", "", std::nullopt},
        {"Mystic 1.12 A47", "45", 45},
        {"Synchronet BBS for Linux Version 3.20", "20", 20},
        {"TestBBS 1.0", "1200", 1200},    // minutes from the others
        {"WWIVnet Fans BBS", "546", 546}, // a board named so (ENiGMA's line 4), not WWIV
        {"ENiGMA", "546", 546},
        {"TestBBS 1.0", "2700", 45},      // beyond a day's minutes: seconds after all
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.bbs_id) + " / " + c.time_left);
        std::string bytes = "2\r\n3\r\n38400\r\n" + std::string(c.bbs_id) +
                            "\r\n7\r\nJohn Smith\r\nSmitty\r\n50\r\n" + c.time_left +
                            "\r\n1\r\n1\r\n";
        std::optional<DropRecord> got = dropfile::record_of(DropFormat::Door32, bytes);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(shown(got->minutes), shown(c.minutes));
    }
}

}  // namespace
