#include "pc/console_questions.h"

#include "pc/poll_group.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

ConsoleQuestions::~ConsoleQuestions() { close_all(); }

std::vector<ConsoleQuestions::Pending>::iterator ConsoleQuestions::find(int fd) {
    return std::find_if(pending_.begin(), pending_.end(), [fd](const Pending &p) { return p.fd == fd; });
}

bool ConsoleQuestions::asks(int fd) const {
    return std::any_of(pending_.begin(), pending_.end(), [fd](const Pending &p) { return p.fd == fd; });
}

void ConsoleQuestions::add(int fd, int64_t now, std::vector<Answer> &settled) {
    if (!group_.watch(fd)) {
        ::close(fd);
        return;
    }
    // The oldest question goes; what it has sent already still counts.
    while (pending_.size() >= kMaxQuestions) {
        const int oldest = pending_.front().fd;
        Answer a = read(oldest);
        if (a.kind == Answer::Waiting) {
            pending_.erase(pending_.begin());
            group_.drop(oldest);
        } else if (a.kind != Answer::Gone) {
            settled.push_back(std::move(a));
        }
    }
    pending_.push_back(Pending{fd, now + wire::kAnnounceMs, {}});
}

ConsoleQuestions::Answer ConsoleQuestions::read(int fd) {
    Answer a;
    a.fd = fd;
    auto p = find(fd);
    if (p == pending_.end()) return a;
    char buf[wire::kMaxMessage];
    ssize_t n = recv(fd, buf, sizeof buf - p->bytes.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return a;
    if (n <= 0) {
        pending_.erase(p);
        group_.drop(fd);
        a.kind = Answer::Gone;
        return a;
    }
    p->bytes.append(buf, static_cast<size_t>(n));
    if (static_cast<unsigned char>(p->bytes[0]) != wire::kStart) {
        a.kind = Answer::Raw;
        a.keys = std::move(p->bytes);
        pending_.erase(p);
        return a;
    }
    size_t end = p->bytes.find('\n');
    if (end == std::string::npos) {
        if (p->bytes.size() < wire::kMaxMessage - 1) return a;  // more to come
        pending_.erase(p);
        a.kind = Answer::Raw;  // an overlong message: ignored, a raw client
        return a;
    }
    wire::Reader reader;
    std::string ignored;
    reader.feed(std::string_view(p->bytes).substr(0, end + 1), ignored);
    std::vector<wire::Fields> hello = reader.take();
    a.rest = p->bytes.substr(end + 1);
    pending_.erase(p);
    if (hello.empty()) {
        a.kind = Answer::Raw;  // a malformed message: ignored, a raw client
        a.rest.clear();
        return a;
    }
    a.kind = Answer::Said;
    a.hello = std::move(hello[0]);
    return a;
}

std::vector<ConsoleQuestions::Answer> ConsoleQuestions::due(int64_t now) {
    std::vector<int> late;
    for (const Pending &p : pending_)
        if (p.deadline <= now) late.push_back(p.fd);
    std::vector<Answer> out;
    for (int fd : late) {
        // What the client sent in time decides, even when the door reads it
        // late (a page rings the speaker between its reads).
        Answer a = read(fd);
        if (a.kind == Answer::Gone) continue;
        if (a.kind == Answer::Waiting) {
            // Nothing said, or half a message and no more for a while
            // (ignored): a raw client.
            pending_.erase(find(fd));
            a.kind = Answer::Raw;
        }
        out.push_back(std::move(a));
    }
    return out;
}

int64_t ConsoleQuestions::next_deadline() const {
    int64_t best = -1;
    for (const Pending &p : pending_)
        if (best < 0 || p.deadline < best) best = p.deadline;
    return best;
}

void ConsoleQuestions::close_all() {
    for (const Pending &p : pending_) group_.drop(p.fd);
    pending_.clear();
}
