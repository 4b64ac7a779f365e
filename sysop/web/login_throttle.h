// Failed logins slowed down per client address: after each failure the
// address waits 1, 2, 4 ... up to 60 seconds before its next attempt is
// even compared. The table is bounded: a flood of addresses pushes out the
// entries that failed longest ago, never grows the memory without end.
// An IPv6 client counts by its /64, as one host holds a whole /64.
#pragma once
#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit LoginThrottle(size_t capacity = 4096) : capacity_(capacity) {}

    // How long `address` must still wait (zero: its attempt may be compared).
    Clock::duration wait(const std::string &address, Clock::time_point now) const;
    // A wrong token from `address`: its next wait.
    Clock::duration failed(const std::string &address, Clock::time_point now);
    // The right token: the address starts afresh.
    void succeeded(const std::string &address);

    size_t size() const { return entries_.size(); }

    static constexpr std::chrono::seconds kLongest{60};
    // An address quiet this long after its wait is forgotten.
    static constexpr std::chrono::minutes kForget{15};

    // The table's key for a client address.
    static std::string key_of(const std::string &address);

private:
    struct Entry {
        int failures = 0;
        Clock::time_point last_failure;
        Clock::time_point next_allowed;
    };
    void make_room(Clock::time_point now);

    size_t capacity_;
    std::unordered_map<std::string, Entry> entries_;
};
