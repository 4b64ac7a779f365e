/*
 * Checks that door states and colour depths come back unchanged after a trip through their text,
 * and that a terminal's colour depth is worked out from COLORTERM and TERM. The two readers treat
 * unknown words differently: state_from_text answers Other, while colours_from_text returns false
 * and leaves its output as it was. The environment test changes process-wide variables, so it
 * holds a guard object for each of them during one row, and the next row starts from the real
 * environment again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "pc/console_wire.h"

namespace {

// Sets an environment variable for the test's life (nullopt: unset), and
// puts back what was there.
class ScopedEnv {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer be valid once the variable changes.
    ScopedEnv(const char *name, std::optional<std::string> value) : name_(name) {
        if (const char *old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the string literals used here
    // do.
    const char *name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(ConsoleWire, DoorStatesTravelAsTheirText) {
    struct Case {
        DoorState state;
        const char *text;
    } cases[] = {
        {DoorState::Chat, "chat"},
        {DoorState::LineChat, "line-chat"},
        {DoorState::PageRinging, "page-ringing"},
        {DoorState::PagePrompt, "page-prompt"},
        {DoorState::Shell, "shell"},
        {DoorState::Other, "other"},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(wire::state_text(c.state), c.text);
        EXPECT_EQ(wire::state_from_text(c.text), c.state) << c.text;
    }
    // A text no door sends is read as Other: exact words only.
    for (const char *text : {"", "Chat", "page ringing", "page-ringing ", "paging", "line"})
        EXPECT_EQ(wire::state_from_text(text), DoorState::Other) << '"' << text << '"';
}

TEST(ConsoleWire, ColoursTravelAsTheirText) {
    struct Case {
        wire::Colours colours;
        const char *text;
    } cases[] = {{wire::Colours::Ansi16, "16"}, {wire::Colours::Ansi256, "256"},
                 {wire::Colours::Direct, "24bit"}};
    for (const Case &c : cases) {
        EXPECT_STREQ(wire::colours_text(c.colours), c.text);
        // Starts from a colour other than the expected one, so a reader that returns true without
        // writing its output cannot pass.
        wire::Colours read =
            c.colours == wire::Colours::Ansi16 ? wire::Colours::Direct : wire::Colours::Ansi16;
        EXPECT_TRUE(wire::colours_from_text(c.text, read)) << c.text;
        EXPECT_EQ(read, c.colours) << c.text;
    }
    for (const char *text : {"", "24-bit", "truecolor", "256color", "8", "16 "}) {
        wire::Colours read = wire::Colours::Ansi256;
        EXPECT_FALSE(wire::colours_from_text(text, read)) << '"' << text << '"';
        EXPECT_EQ(read, wire::Colours::Ansi256) << "left alone: " << text;
    }
}

TEST(ConsoleWire, TheEnvironmentTellsTheTerminalsColours) {
    // COLORTERM decides only when it is exactly "truecolor" or "24bit"; otherwise TERM is asked.
    // So "yes" with tmux-256color gives Ansi256, and "TRUECOLOR" with xterm falls through to
    // Ansi16.
    struct Case {
        std::optional<std::string> colorterm, term;
        wire::Colours want;
    } cases[] = {
        {"truecolor", "xterm", wire::Colours::Direct},
        {"24bit", std::nullopt, wire::Colours::Direct},
        {"truecolor", "xterm-256color", wire::Colours::Direct},  // COLORTERM first
        {std::nullopt, "xterm-256color", wire::Colours::Ansi256},
        {"", "screen-256color", wire::Colours::Ansi256},
        {"yes", "tmux-256color", wire::Colours::Ansi256},         // a COLORTERM of no depth
        {"TRUECOLOR", "xterm", wire::Colours::Ansi16},            // the words are exact
        {std::nullopt, "xterm", wire::Colours::Ansi16},
        {std::nullopt, "linux", wire::Colours::Ansi16},
        {std::nullopt, std::nullopt, wire::Colours::Ansi16},
    };
    for (const Case &c : cases) {
        ScopedEnv colorterm("COLORTERM", c.colorterm);
        ScopedEnv term("TERM", c.term);
        EXPECT_EQ(wire::colours_from_env(), c.want)
            << "COLORTERM=" << c.colorterm.value_or("(unset)") << " TERM=" << c.term.value_or("(unset)");
    }
}
