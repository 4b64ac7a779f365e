// Failed logins slowed per address on a fake clock, and the sessions'
// twelve hours.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "sysop/web/login_throttle.h"
#include "sysop/web/web_sessions.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const Clock::time_point t0 = Clock::time_point() + 1000h;

TEST(LoginThrottle, EachFailureDoublesTheWaitUpToAMinute) {
    LoginThrottle t;
    const std::string a = "203.0.113.7";
    EXPECT_EQ(t.wait(a, t0), 0s);
    Clock::time_point now = t0;
    for (auto expected : {1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s}) {
        EXPECT_EQ(t.failed(a, now), expected);
        // Before the wait is over the next attempt is not compared; at its
        // end it is.
        EXPECT_EQ(t.wait(a, now + expected - 1ms), 1ms);
        EXPECT_GT(t.wait(a, now), 0s);
        EXPECT_EQ(t.wait(a, now + expected), 0s);
        now += expected;
    }
    // The right token: afresh.
    t.succeeded(a);
    EXPECT_EQ(t.wait(a, now), 0s);
    EXPECT_EQ(t.failed(a, now), 1s);
}

TEST(LoginThrottle, AddressesWaitApartButAnIpv6HostIsItsSlash64) {
    LoginThrottle t;
    t.failed("203.0.113.7", t0);
    t.failed("203.0.113.7", t0 + 1s);  // waits 2 s from here
    EXPECT_EQ(t.wait("203.0.113.8", t0 + 1s), 0s);
    EXPECT_EQ(t.wait("203.0.113.7", t0 + 1s), 2s);
    // The same address written as IPv4 inside IPv6 (a dual-stack socket).
    EXPECT_EQ(t.wait("::ffff:203.0.113.7", t0 + 1s), 2s);

    t.failed("2001:db8:1:2::1", t0);
    EXPECT_EQ(t.wait("2001:db8:1:2:aaaa:bbbb:cccc:dddd", t0), 1s);
    EXPECT_EQ(t.wait("2001:db8:1:3::1", t0), 0s);
}

TEST(LoginThrottle, AQuietAddressIsForgottenAndTheTableStaysBounded) {
    LoginThrottle t(8);
    for (int i = 0; i < 5; i++) t.failed("198.51.100.1", t0 + std::chrono::seconds(i * 100));
    // Long after its last wait it starts afresh.
    Clock::time_point later = t0 + 400s + 16s + LoginThrottle::kForget;
    EXPECT_EQ(t.failed("198.51.100.1", later), 1s);

    // A flood of addresses never holds more than the table's room, and
    // pushes out those that failed longest ago, not the newest.
    for (int i = 0; i < 1000; i++)
        t.failed("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), later + std::chrono::milliseconds(i));
    EXPECT_LE(t.size(), 8u);
    EXPECT_EQ(t.wait("198.51.100.1", later + 500ms), 0s);
    EXPECT_GT(t.wait("10.0.3.231", later + 999ms), 0s);  // the last of the flood
}

TEST(WebSessions, ALoginHoldsTwelveHoursOnTheServersOwnClock) {
    WebSessions s;
    std::string id = s.open(t0);
    EXPECT_EQ(id.size(), 43u);
    EXPECT_TRUE(s.valid(id, t0));
    EXPECT_TRUE(s.valid(id, t0 + 12h - 1s));
    EXPECT_EQ(s.expiry(id), t0 + 12h);
    EXPECT_FALSE(s.valid(id, t0 + 12h));
    // Gone once seen expired, also for an earlier clock reading.
    EXPECT_FALSE(s.valid(id, t0));
    EXPECT_EQ(s.expiry(id), Clock::time_point::min());

    EXPECT_FALSE(s.valid("", t0));
    EXPECT_FALSE(s.valid("made-up", t0));
    std::string a = s.open(t0), b = s.open(t0);
    EXPECT_NE(a, b);
    s.close(a);
    EXPECT_FALSE(s.valid(a, t0));
    EXPECT_TRUE(s.valid(b, t0));
}

TEST(WebSessions, BeyondItsRoomALoginEndsTheOldestSession) {
    WebSessions s(3);
    std::string first = s.open(t0);
    std::string second = s.open(t0 + 1s);
    std::string third = s.open(t0 + 2s);
    std::string fourth = s.open(t0 + 3s);
    EXPECT_EQ(s.size(), 3u);
    EXPECT_FALSE(s.valid(first, t0 + 3s));
    for (const std::string &id : {second, third, fourth}) EXPECT_TRUE(s.valid(id, t0 + 3s));
}

}  // namespace
