/*
 * Keeps a table from session id to a fixed expiry, which use does not extend; the caller passes in
 * the time.
 */
#include "sysop/web/web_sessions.h"

#include <algorithm>

#include "sysop/web/web_random.h"

std::string WebSessions::open(Clock::time_point now)
{
    // Expired sessions go first, so they cannot push out a live one. As all lifetimes are equal,
    // the earliest expiry is the oldest login.
    for (auto it = sessions_.begin(); it != sessions_.end();)
        it = it->second <= now ? sessions_.erase(it) : std::next(it);
    while (sessions_.size() >= capacity_ && !sessions_.empty())
        sessions_.erase(std::min_element(sessions_.begin(), sessions_.end(),
                                         [](const auto &a, const auto &b) { return a.second < b.second; }));
    std::string id = random_secret();
    sessions_[id] = now + kLifetime;
    return id;
}

bool WebSessions::valid(const std::string &id, Clock::time_point now)
{
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return false;
    // A session ends at its expiry exactly: 12 hours after login it is no longer valid.
    if (it->second <= now) {
        sessions_.erase(it);
        return false;
    }
    return true;
}

WebSessions::Clock::time_point WebSessions::expiry(const std::string &id) const
{
    auto it = sessions_.find(id);
    return it == sessions_.end() ? Clock::time_point::min() : it->second;
}

void WebSessions::close(const std::string &id) { sessions_.erase(id); }
