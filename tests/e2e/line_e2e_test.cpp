// The built door with the caller on each kind of line a BBS hands over (a
// terminal on standard input and output, the socket of a DOOR32.SYS, an
// inherited descriptor, a telnet caller on a loopback port) and the sysop on
// a second terminal: both sides' typing reaches the other's window, telnet is
// spoken on sockets, a caller who stops reading does not hold up the sysop,
// and SIGTERM/SIGHUP end the call like a lost carrier.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ioctl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/proc_harness.h"

namespace {

using e2e::DoorRun;

#if defined(QUORTELA_HAVE_VTERM)

const char kDown[] = "\x1b[B";   // one minute less for the caller
const char kEscape[] = "\x1b";

bool bar_shown(DoorRun &run) {
    auto names = [](const std::string &row) {
        return row.find("Top : John Smith") != std::string::npos &&
               row.find("Bottom : Jane Doe") != std::string::npos;
    };
    return names(run.caller_screen().row_text(12)) && names(run.console_screen().row_cp437(12));
}

enum class Via { Stdio, Door32Socket, InheritedFd, Listen };

struct LineCase {
    const char *name;
    Via via;
};

class LineChat : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineChat, TypedTextReachesTheOtherSidesWindow) {
    DoorRun run;
    std::vector<std::string> args = {"-P" + run.dir().path()};
    switch (GetParam().via) {
    case Via::Stdio:
        run.drop_file("DOOR.SYS", e2e::door_sys("COM1:"));
        run.caller_on_stdio();
        break;
    case Via::Door32Socket:
        // Comm type 2, socket handle 3: the fixture as a BBS writes it.
        run.drop_file("DOOR32.SYS", e2e::fixture("DOOR32.SYS"));
        run.caller_on_socket(3);
        break;
    case Via::InheritedFd:
        run.drop_file("DOOR.SYS", e2e::door_sys("COM1:"));
        run.caller_on_socket(7);
        args.push_back("--line=fd:7");
        break;
    case Via::Listen:
        run.drop_file("DOOR.SYS", e2e::door_sys("COM1:"));
        run.caller_by_listen();
        break;
    }
    run.console_on_pty();
    ASSERT_TRUE(run.start(args)) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] { return bar_shown(run); })) << run.diagnostics();

    ASSERT_TRUE(run.caller().send("from the caller"));
    ASSERT_TRUE(run.wait([&] { return run.console_screen().row_cp437(1) == "from the caller"; }))
        << run.diagnostics();
    ASSERT_TRUE(run.console().send("from the sysop"));
    ASSERT_TRUE(run.wait([&] { return run.caller_screen().row_text(13) == "from the sysop"; }))
        << run.diagnostics();
    // Each side also sees its own typing where the other does.
    EXPECT_TRUE(run.wait([&] { return run.caller_screen().row_text(1) == "from the caller"; }))
        << run.diagnostics();
    EXPECT_TRUE(run.wait([&] { return run.console_screen().row_cp437(13) == "from the sysop"; }))
        << run.diagnostics();

    ASSERT_TRUE(run.console().send(kEscape));
    EXPECT_EQ(run.wait_exit(), 10) << run.diagnostics();
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineChat,
    ::testing::Values(LineCase{"StdioDoorSysCom1", Via::Stdio},
                      LineCase{"Door32SysSocket", Via::Door32Socket},
                      LineCase{"FdOption", Via::InheritedFd},
                      LineCase{"ListenLoopback", Via::Listen}),
    [](const ::testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

// A caller on a terminal of today, on every kind of line: Backspace as DEL,
// cursor keys as ANSI sequences and as DoorWay pairs, an accented letter in
// UTF-8, Enter as CR LF. Both screens show the same text and nothing else.
enum class TypingVia { Stdio, RawSocket, Tcp, TcpTelnet, Listen };

struct TypingCase {
    const char *name;
    TypingVia via;
};

class LineTyping : public ::testing::TestWithParam<TypingCase> {};

TEST_P(LineTyping, BackspaceArrowsCrLfAndUtf8LeaveNoGarbage) {
    DoorRun run;
    std::vector<std::string> args = {"-P" + run.dir().path()};
    run.drop_file("DOOR.SYS", e2e::door_sys("COM1:"));
    switch (GetParam().via) {
    case TypingVia::Stdio: run.caller_on_stdio(); break;
    case TypingVia::RawSocket:
        run.caller_on_socket(7);
        args.push_back("--line=fd:7,raw");
        break;
    case TypingVia::Tcp: run.caller_by_connect(); break;
    case TypingVia::TcpTelnet: run.caller_by_connect(",telnet"); break;
    case TypingVia::Listen: run.caller_by_listen(); break;
    }
    run.console_on_pty();
    ASSERT_TRUE(run.start(args)) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] { return bar_shown(run); })) << run.diagnostics();

    ASSERT_TRUE(run.caller().send("typo xyz\x7f\x7fQ\x1b[A\x1b[D caf\xC3\xA9\r\nnext"));
    ASSERT_TRUE(run.caller().send(std::string("\0H\x1bOP!", 6)));
    const std::string row1 = "typo xQ caf\x82", row2 = "next!";
    EXPECT_TRUE(run.wait([&] {
        return run.console_screen().row_cp437(1) == row1 && run.console_screen().row_cp437(2) == row2 &&
               run.caller_screen().row_text(1) == row1 && run.caller_screen().row_text(2) == row2;
    })) << run.diagnostics();
    EXPECT_EQ(run.console_screen().row_cp437(3), "");
    EXPECT_EQ(run.caller_screen().row_text(3), "");

    ASSERT_TRUE(run.console().send(kEscape));
    EXPECT_EQ(run.wait_exit(), 10) << run.diagnostics();
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineTyping,
    ::testing::Values(TypingCase{"Stdio", TypingVia::Stdio}, TypingCase{"RawSocket", TypingVia::RawSocket},
                      TypingCase{"TcpRawByDefault", TypingVia::Tcp},
                      TypingCase{"TcpTelnet", TypingVia::TcpTelnet},
                      TypingCase{"ListenTelnet", TypingVia::Listen}),
    [](const ::testing::TestParamInfo<TypingCase> &info) { return std::string(info.param.name); });

// A caller's terminal set to UTF-8 (--charset=utf8) types the same way as a
// CP437 one: a UTF-8 letter is its CP437 letter, a letter CP437 lacks is
// "?", and a byte that is no UTF-8 (a CP437 terminal's 0x82) is still the
// CP437 letter; the caller's terminal gets it all back in UTF-8.
TEST(LineCharset, Utf8CallerTypesUtf8AndCp437Alike) {
    DoorRun run;
    run.drop_file("DOOR.SYS", e2e::door_sys("COM1:"));
    run.caller_on_stdio();
    run.console_on_pty();
    ASSERT_TRUE(run.start({"-P" + run.dir().path(), "--charset=utf8"})) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] { return bar_shown(run); })) << run.diagnostics();

    ASSERT_TRUE(run.caller().send("caf\xC3\xA9 caf\x82 \xE2\x82\xAC\xE2\x94\x82x\x7f!"));
    const std::string cp437 = "caf\x82 caf\x82 ?\xB3!";
    const std::string utf8 = "caf\u00e9 caf\u00e9 ?\u2502!";
    auto caller_row = [&](int r) {
        VtermScreen vt(VtermScreen::Input::Utf8);
        vt.feed(run.caller_text());
        return vt.row_utf8(r);
    };
    EXPECT_TRUE(run.wait([&] { return run.console_screen().row_cp437(1) == cp437 && caller_row(1) == utf8; }))
        << run.diagnostics();
    EXPECT_EQ(caller_row(2), "");

    ASSERT_TRUE(run.console().send(kEscape));
    EXPECT_EQ(run.wait_exit(), 10) << run.diagnostics();
}

// A telnet client's commands never reach the chat, its doubled 0xFF arrives
// as one character, and a 0xFF the door sends goes out doubled.
TEST(LineTelnet, CommandsStrippedAndIacEscaped) {
    DoorRun run;
    run.drop_file("DOOR.SYS", e2e::door_sys("COM1:"));
    run.caller_on_socket(7);
    run.console_on_pty();
    ASSERT_TRUE(run.start({"-P" + run.dir().path(), "--line=fd:7"})) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] { return bar_shown(run); })) << run.diagnostics();

    // WILL NAWS, a window-size sub-negotiation, a, IAC IAC, b, NOP, DO ECHO, c.
    const std::string typed("\xff\xfb\x1f"
                            "\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"
                            "a\xff\xff"
                            "b\xff\xf1"
                            "\xff\xfd\x01"
                            "c",
                            23);
    ASSERT_TRUE(run.caller().send(typed));
    ASSERT_TRUE(run.wait([&] { return run.console_screen().row_cp437(1).size() >= 4; }))
        << run.diagnostics();
    EXPECT_EQ(run.console_screen().row_cp437(1), "a\xff" "bc") << run.diagnostics();

    // The sysop types a no-break space, CP437 0xFF.
    ASSERT_TRUE(run.console().send("x\xc2\xa0y"));
    ASSERT_TRUE(run.wait([&] { return run.caller_screen().row_text(13).size() >= 3; }))
        << run.diagnostics();
    EXPECT_EQ(run.caller_screen().row_text(13), "x\xff" "y");
    EXPECT_NE(run.caller().received().find("\xff\xff"), std::string::npos);

    ASSERT_TRUE(run.console().send(kEscape));
    EXPECT_EQ(run.wait_exit(), 10) << run.diagnostics();
}

// The sysop's window rows 13..23 end with `rows` (the last one where the
// cursor is).
template <typename Screen, typename RowText>
bool window_ends_with(const Screen &s, RowText row_text, const std::vector<std::string> &rows) {
    for (int r = 13; r + static_cast<int>(rows.size()) - 1 <= 23; ++r) {
        bool all = true;
        for (size_t i = 0; i < rows.size() && all; ++i) all = row_text(s, r + static_cast<int>(i)) == rows[i];
        if (all) return true;
    }
    return false;
}

bool console_window_ends_with(DoorRun &run, const std::vector<std::string> &rows) {
    return window_ends_with(run.console_screen(),
                            [](const VtermScreen &s, int r) { return s.row_cp437(r); }, rows);
}

bool caller_window_ends_with(DoorRun &run, const std::vector<std::string> &rows) {
    return window_ends_with(run.caller_screen(),
                            [](const CallerScreen &s, int r) { return s.row_text(r); }, rows);
}

std::string typed_line(int n) {
    return "line " + std::to_string(n) + " " + std::string(60, static_cast<char>('a' + n % 26));
}

// The caller's side stops reading with small socket buffers: line after
// line, the sysop's typing still shows on the console at once, and the
// caller gets every byte once he reads again.
TEST(LineSlowReader, DoesNotStallTheSysop) {
    DoorRun run;
    run.drop_file("DOOR.SYS", e2e::door_sys("COM1:"));
    run.caller_on_socket(7, 4096);
    run.console_on_pty();
    ASSERT_TRUE(run.start({"-P" + run.dir().path(), "--line=fd:7"})) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] { return bar_shown(run); })) << run.diagnostics();

    run.pause_caller(true);
    const size_t read_before = run.caller().received().size();
    const int lines = 40;
    for (int n = 1; n <= lines; ++n) {
        ASSERT_TRUE(run.console().send(typed_line(n) + "\r")) << "line " << n;
        ASSERT_TRUE(run.wait([&] { return console_window_ends_with(run, {typed_line(n), ""}); }))
            << "line " << n << "\n" << run.diagnostics();
    }

    // What the socket holds for the caller now.
    int waiting = 0;
    ASSERT_EQ(ioctl(run.caller().fd(), FIONREAD, &waiting), 0);

    run.pause_caller(false);
    ASSERT_TRUE(run.wait([&] {
        return caller_window_ends_with(run, {typed_line(lines - 1), typed_line(lines), ""});
    })) << run.diagnostics();
    // More came than the socket held: the rest waited in the door's queue
    // while the sysop went on typing.
    EXPECT_GT(run.caller().received().size(), read_before + static_cast<size_t>(waiting))
        << "the caller's socket never filled up";

    ASSERT_TRUE(run.console().send(kEscape));
    EXPECT_EQ(run.wait_exit(), 10) << run.diagnostics();
}

// Text the sysop pastes into the console arrives in one burst of more keys
// than the console's key queue holds.
TEST(LineSysopPaste, ReachesTheChatWhole) {
    DoorRun run;
    run.drop_file("DOOR.SYS", e2e::door_sys("COM1:"));
    run.caller_on_socket(7);
    run.console_on_pty();
    ASSERT_TRUE(run.start({"-P" + run.dir().path(), "--line=fd:7"})) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] { return bar_shown(run); })) << run.diagnostics();

    const int lines = 30;  // about 2100 keys
    std::string paste;
    for (int n = 1; n <= lines; ++n) paste += typed_line(n) + "\r";
    ASSERT_TRUE(run.console().send(paste));
    ASSERT_TRUE(run.wait([&] {
        return caller_window_ends_with(run, {typed_line(lines - 1), typed_line(lines), ""});
    })) << run.diagnostics();

    ASSERT_TRUE(run.console().send(kEscape));
    EXPECT_EQ(run.wait_exit(), 10) << run.diagnostics();
}

// A caller whose drop file says neither ANSI nor AVATAR gets the line-mode
// chat: plain text only, both sides' typing in one stream, and the sysop's
// Escape ends it with the kit's closing text.
TEST(LineModeChat, PlainCallerChatsLineByLine) {
    DoorRun run;
    run.drop_file("DOOR.SYS", e2e::door_sys("COM1:", 45, "NG"));
    run.caller_on_socket(7);
    run.console_on_pty();
    ASSERT_TRUE(run.start({"-P" + run.dir().path(), "--line=fd:7"})) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] {
        return run.caller_text().find("The system operator has placed you in chat mode to talk with you:") !=
               std::string::npos;
    })) << run.diagnostics();

    ASSERT_TRUE(run.caller().send("hi there\r"));
    ASSERT_TRUE(run.wait([&] { return run.console_screen().contains("hi there"); })) << run.diagnostics();
    ASSERT_TRUE(run.console().send("hello back"));
    ASSERT_TRUE(run.wait([&] { return run.caller_text().find("hello back") != std::string::npos; }))
        << run.diagnostics();
    ASSERT_TRUE(run.console().send(kEscape));
    EXPECT_EQ(run.wait_exit(), 10) << run.diagnostics();

    const std::string said = run.caller_text();
    EXPECT_NE(said.find("\n\rChat mode ended.\n\r\n\r"), std::string::npos);
    EXPECT_EQ(said.find('\x1b'), std::string::npos) << "escape sequences sent to a plain caller";
    EXPECT_EQ(said.find("Top : "), std::string::npos) << "the split screen opened";
    // Both sides in one stream, in the order typed.
    EXPECT_LT(said.find("hi there"), said.find("hello back"));
}

// SIGTERM and SIGHUP end the call the way a lost carrier does: errorlevel
// 1, the caller's time written back, both terminals as they were.
class LineSignal : public ::testing::TestWithParam<int> {};

TEST_P(LineSignal, EndsLikeLostCarrier) {
    DoorRun run;
    const std::string original = e2e::door_sys("COM1:");
    run.drop_file("DOOR.SYS", original);
    run.caller_on_stdio();
    run.console_on_pty();
    ASSERT_TRUE(run.start({"-P" + run.dir().path()})) << run.diagnostics();
    ASSERT_TRUE(run.wait([&] { return bar_shown(run); })) << run.diagnostics();
    // Both terminals are in the door's raw mode now.
    EXPECT_FALSE(e2e::same_mode(run.caller_pty()->mode(), run.caller_pty()->before));
    EXPECT_FALSE(e2e::same_mode(run.console_pty()->mode(), run.console_pty()->before));

    ASSERT_TRUE(run.console().send(kDown));
    ASSERT_TRUE(run.wait([&] { return run.console_screen().contains("Time left: 44 min"); }))
        << run.diagnostics();
    run.process().signal(GetParam());
    EXPECT_EQ(run.wait_exit(), 1) << run.diagnostics();

    std::string back = run.dir().read("DOOR.SYS");
    EXPECT_EQ(back, e2e::with_line(e2e::with_line(original, 18, "2640"), 19, "44"));
    EXPECT_TRUE(e2e::same_mode(run.caller_pty()->mode(), run.caller_pty()->before));
    EXPECT_TRUE(e2e::same_mode(run.console_pty()->mode(), run.console_pty()->before));
}

INSTANTIATE_TEST_SUITE_P(Signals, LineSignal, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(info.param == SIGTERM ? "Sigterm" : "Sighup");
                         });

#else
TEST(LineE2e, NeedsLibvterm) { GTEST_SKIP() << "libvterm is not installed"; }
#endif

}  // namespace
