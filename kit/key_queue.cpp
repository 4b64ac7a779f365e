/*
 * Picks the next key from two queues; take() removes exactly what peek() chose.
 */
#include "kit/key_queue.h"

bool KeyQueue::peek(QueuedKey &out) const {
    if (scan_due_ >= 0) {
        const std::deque<uint8_t> &side = scan_due_ ? local_ : caller_;
        // While the scan code is not yet pushed, the usual order applies.
        if (!side.empty()) {
            out = QueuedKey{side.front(), scan_due_ == 1, true};
            return true;
        }
    }
    if (!local_.empty()) {
        out = QueuedKey{local_.front(), true};
        return true;
    }
    if (!caller_.empty()) {
        out = QueuedKey{caller_.front(), false};
        return true;
    }
    return false;
}

bool KeyQueue::take(QueuedKey &out) {
    if (!peek(out)) return false;
    (out.local ? local_ : caller_).pop_front();
    // A 0 taken as a scan code opens no new pair: 0, 0 ends at -1.
    scan_due_ = !out.scan && out.ch == 0 ? (out.local ? 1 : 0) : -1;
    return true;
}

size_t KeyQueue::room(bool local) const {
    size_t n = local ? local_.size() : caller_.size();
    // push() checks no bound; past it this gives 0, not a wrapped size_t.
    return n < kMaxPerSide ? kMaxPerSide - n : 0;
}

void KeyQueue::clear() {
    local_.clear();
    caller_.clear();
    scan_due_ = -1;
}
