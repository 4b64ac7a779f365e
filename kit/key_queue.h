// The kit's input buffer: keys from both sides, each with its side. The
// sysop's keys are taken before the caller's, so a backlog of the caller's
// never holds up the local keyboard. Each side's part is bounded: while the
// caller's is full the kernel leaves the line unread (the caller's bytes
// wait in the connection, none is dropped). An extended key is a 0 and its
// scan code from one side: once take() has given the 0, the scan code comes
// next, whatever the other side has queued meanwhile.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>

struct QueuedKey {
    uint8_t ch;
    bool local;          // from the sysop's keyboard
    bool scan = false;   // the scan code of the extended key whose 0 came last
};

class KeyQueue {
public:
    static constexpr size_t kMaxPerSide = 4096;

    // One key byte; an extended key is pushed as its 0, then its scan code.
    void push(uint8_t ch, bool local) { (local ? local_ : caller_).push_back(ch); }
    // The next key, the sysop's first; false when there is none.
    bool take(QueuedKey &out);
    // The key take() gives next, without taking it; false when there is none.
    bool peek(QueuedKey &out) const;

    bool empty() const { return local_.empty() && caller_.empty(); }
    size_t size() const { return local_.size() + caller_.size(); }
    size_t caller_keys() const { return caller_.size(); }
    size_t room(bool local) const;
    void clear();

private:
    std::deque<uint8_t> local_, caller_;
    int scan_due_ = -1;   // the side (1 the sysop's) whose scan code is next
};
