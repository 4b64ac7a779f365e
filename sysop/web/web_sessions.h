// The logged-in browsers: random session ids, kept in memory only (a
// restart logs everybody out), each valid 12 hours from its login. The
// cookie's Max-Age says the same to the browser; the server checks it
// itself. At most `capacity` sessions: a login beyond them ends the oldest.
#pragma once
#include <chrono>
#include <cstddef>
#include <map>
#include <string>

class WebSessions {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::hours kLifetime{12};

    explicit WebSessions(size_t capacity = 64) : capacity_(capacity) {}

    // A new session's id.
    std::string open(Clock::time_point now);
    // Whether `id` is a live session at `now` (an expired one is dropped).
    bool valid(const std::string &id, Clock::time_point now);
    // When a live session ends; Clock::time_point::min() for none.
    Clock::time_point expiry(const std::string &id) const;
    void close(const std::string &id);

    size_t size() const { return sessions_.size(); }

private:
    size_t capacity_;
    std::map<std::string, Clock::time_point> sessions_;  // id -> expiry
};
