#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "pc/console_open.h"
#include "tests/doubles/fake_console.h"
#include "pc/speaker_bell.h"
#include "pc/speaker_evdev.h"
#include "pc/speaker_kiocsound.h"
#include "pc/speaker_on_demand.h"
#include "pc/speaker_silent.h"
#include "tests/doubles/fake_speaker.h"

namespace {

TEST(SpeakerOnDemand, LooksForTheSpeakerAtTheFirstToneOnly) {
    int looks = 0;
    FakeSpeaker *found = nullptr;
    SpeakerOnDemand s([&]() -> std::unique_ptr<Speaker> {
        ++looks;
        auto f = std::make_unique<FakeSpeaker>();
        found = f.get();
        return f;
    });
    s.off();   // silence before any tone needs no speaker
    EXPECT_EQ(looks, 0);
    s.tone(300);
    s.tone(200);
    s.off();
    EXPECT_EQ(looks, 1);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->events().size(), 3u);
    EXPECT_EQ(found->events()[1].hz, 200);
    EXPECT_EQ(found->events()[2].hz, 0);
    EXPECT_STREQ(s.name(), "test");
}

TEST(SpeakerOnDemand, NothingFoundIsSilence) {
    SpeakerOnDemand s([] { return std::unique_ptr<Speaker>(); });
    s.tone(300);
    EXPECT_STREQ(s.name(), "none");
}

TEST(BellSpeaker, OneBellPerToneStartedFromSilence) {
    FakeConsole console;
    BellSpeaker s(&console);
    // One ring cycle of the page: four tones back to back, then off.
    for (int hz : {300, 200, 100, 200}) s.tone(hz);
    s.off();
    EXPECT_EQ(console.bells(), 1);
    s.tone(300);
    EXPECT_EQ(console.bells(), 2);
    s.tone(0);  // a zero frequency is silence
    s.tone(300);
    EXPECT_EQ(console.bells(), 3);
    EXPECT_STREQ(s.name(), "bell");
}

// The events an evdev speaker writes, read back through a pipe.
std::vector<input_event> events_from(int fd) {
    std::vector<input_event> out;
    input_event ev;
    struct pollfd p = {fd, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && read(fd, &ev, sizeof ev) == sizeof ev) out.push_back(ev);
    return out;
}

TEST(EvdevSpeaker, WritesSoundEventsAndSilencesOnEveryWayOut) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    {
        EvdevSpeaker s(p[1]);
        s.tone(440);
        s.tone(5);  // the PC speaker cannot sound that: silence
        s.tone(300);
        speaker_emergency_off();
        s.tone(200);
        s.off();
        s.tone(100);
    }  // destroyed while sounding
    auto evs = events_from(p[0]);
    close(p[0]);
    std::vector<int> values;
    for (const auto &e : evs) {
        EXPECT_EQ(e.type, EV_SND);
        EXPECT_EQ(e.code, SND_TONE);
        values.push_back(e.value);
    }
    EXPECT_EQ(values, (std::vector<int>{440, 0, 300, 0, 200, 0, 100, 0}));
}

TEST(KiocsoundSpeaker, OnlyOnAVirtualConsole) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(KiocsoundSpeaker::open(slave));  // a pseudo-terminal is no VT
    EXPECT_FALSE(KiocsoundSpeaker::open(-1));
    close(master);
    close(slave);
}

TEST(SpeakerOpen, ForcedChoices) {
    FakeConsole console;
    EXPECT_STREQ(speaker_open("none", &console)->name(), "none");
    EXPECT_STREQ(speaker_open("NONE", &console)->name(), "none");
    EXPECT_STREQ(speaker_open("bell", &console)->name(), "bell");
    EXPECT_STREQ(speaker_open("bell", nullptr)->name(), "none");
    // The fake console has no terminal: KIOCSOUND cannot be had, and a forced
    // backend that is missing gives silence rather than another one.
    EXPECT_STREQ(speaker_open("kiocsound", &console)->name(), "none");
    std::string evdev = speaker_open("evdev", &console)->name();
    EXPECT_TRUE(evdev == "evdev" || evdev == "none") << evdev;
}

TEST(SpeakerOpen, FirstThatWorksEndsAtTheBell) {
    FakeConsole console;
    auto s = speaker_open("", &console);
    std::string name = s->name();
    EXPECT_TRUE(name == "evdev" || name == "bell") << name;
    if (name == "bell") {
        s->tone(440);
        EXPECT_EQ(console.bells(), 1);
    }
    s->off();
    EXPECT_STREQ(speaker_open("", nullptr)->name(), speaker_open("evdev", nullptr)->name());
}

TEST(SilentSpeaker, DoesNothing) {
    SilentSpeaker s;
    s.tone(440);
    s.off();
    EXPECT_STREQ(s.name(), "none");
}

}  // namespace
