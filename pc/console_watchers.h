// The console socket's watchers (`quortela watch`): clients that only
// listen for a page. At most kMaxWatchers at once, more are refused; one
// that comes while a page rings hears of it at once (it may have seen the
// socket a moment before the page began). Anything a watcher sends is
// thrown away; its end closes it.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

class PollGroup;

class ConsoleWatchers {
public:
    static constexpr size_t kMaxWatchers = 8;

    explicit ConsoleWatchers(PollGroup &group) : group_(group) {}
    ~ConsoleWatchers();

    // A new watcher; `ringing`: a page rings now and is told to it. Closed
    // when there is no room or it does not take the page.
    void add(int fd, bool ringing);
    bool has(int fd) const;
    // `fd` (a watcher) is readable: what it sent is dropped, its end closes it.
    void read(int fd);
    // A page starts ringing on node `node`: every watcher is told; the one
    // that does not take it is closed.
    void page(const std::string &node, const std::string &user, const std::string &reason);
    // The last page's message in the words `quortela watch` prints (UTF-8,
    // no control byte): "" before the first page.
    const std::string &page_text() const { return page_text_; }
    void close_all();

private:
    bool tell(int fd);

    PollGroup &group_;
    std::vector<int> fds_;
    std::string page_;          // the last page's message, for watchers that come during it
    std::string page_text_;
};
