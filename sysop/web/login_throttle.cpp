/*
 * Keeps a table of failure counts and next allowed times per client and works out each wait from
 * it. The caller asks wait() before it compares a token, then reports the outcome to failed() or
 * succeeded(). Lookups go through key_of(), so one client meets the same entry however its address
 * is written.
 */
#include "sysop/web/login_throttle.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>

namespace ip = boost::asio::ip;

std::string LoginThrottle::key_of(const std::string &address)
{
    boost::system::error_code ec;
    ip::address a = ip::make_address(address, ec);
    if (ec) return address;
    // Mapped addresses all share their upper 64 bits, so without this step the /64 rule below
    // would put every such IPv4 client in one entry.
    if (a.is_v6() && a.to_v6().is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, a.to_v6()).to_string();
    if (a.is_v4()) return a.to_string();
    ip::address_v6::bytes_type b = a.to_v6().to_bytes();
    std::fill(b.begin() + 8, b.end(), 0);
    return ip::address_v6(b).to_string() + "/64";
}

LoginThrottle::Clock::duration LoginThrottle::wait(const std::string &address, Clock::time_point now) const
{
    auto it = entries_.find(key_of(address));
    if (it == entries_.end() || it->second.next_allowed <= now) return Clock::duration::zero();
    return it->second.next_allowed - now;
}

LoginThrottle::Clock::duration LoginThrottle::failed(const std::string &address, Clock::time_point now)
{
    std::string key = key_of(address);
    auto it = entries_.find(key);
    // The quiet time runs from the end of the last wait, not from the failure.
    if (it != entries_.end() && it->second.next_allowed + kForget <= now) {
        entries_.erase(it);
        it = entries_.end();
    }
    if (it == entries_.end()) {
        make_room(now);
        it = entries_.emplace(key, Entry{}).first;
    }
    Entry &e = it->second;
    e.failures = std::min(e.failures + 1, 30);
    Clock::duration delay = std::chrono::seconds(1);
    // The first failure gives 1 s, the third 4 s; the seventh reaches 64 s and is cut to 60.
    for (int i = 1; i < e.failures && delay < kLongest; i++) delay *= 2;
    delay = std::min<Clock::duration>(delay, kLongest);
    e.last_failure = now;
    e.next_allowed = now + delay;
    return delay;
}

void LoginThrottle::succeeded(const std::string &address) { entries_.erase(key_of(address)); }

void LoginThrottle::make_room(Clock::time_point now)
{
    if (entries_.size() < capacity_) return;
    for (auto it = entries_.begin(); it != entries_.end();)
        it = it->second.next_allowed + kForget <= now ? entries_.erase(it) : std::next(it);
    // Only if dropping the forgotten entries was not enough do live ones go.
    while (entries_.size() >= capacity_) {
        auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto &a, const auto &b) {
            return a.second.last_failure < b.second.last_failure;
        });
        entries_.erase(oldest);
    }
}
