// The console socket's clients that have not said yet what they are. A
// tool's first message says it ("attach", "nodes", "watch", "door"); any
// other first byte, or nothing for kAnnounceMs, makes a raw client whose
// bytes are its first keys. At most kMaxQuestions wait at once: a new one
// makes the oldest go, after a last look at what it sent (an attach that
// spoke in time is still taken).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pc/console_wire.h"

class PollGroup;

class ConsoleQuestions {
public:
    static constexpr size_t kMaxQuestions = 8;

    // What a client's first bytes made of it.
    struct Answer {
        enum Kind { Waiting, Gone, Raw, Said } kind = Waiting;
        int fd = -1;
        std::string keys;      // Raw: the bytes it sent, its first keys
        wire::Fields hello;    // Said: its first message
        std::string rest;      // Said: what came after the message
    };

    explicit ConsoleQuestions(PollGroup &group) : group_(group) {}
    ~ConsoleQuestions();

    // A new client, watched; its answer is due by `now` plus kAnnounceMs.
    // Room is made first: `settled` gets the answers of the old ones looked
    // at a last time (a closed one gives none).
    void add(int fd, int64_t now, std::vector<Answer> &settled);
    bool asks(int fd) const;
    // Reads what `fd` (one of these) sent: Waiting while it says nothing
    // yet, Gone when it hung up (closed), else it is no question any more.
    Answer read(int fd);
    // The clients whose time is up, with what they sent in time, decided:
    // silence or half a message makes a raw client.
    std::vector<Answer> due(int64_t now);
    // The earliest deadline, -1 when none waits.
    int64_t next_deadline() const;
    void close_all();

private:
    struct Pending {
        int fd;
        int64_t deadline;
        std::string bytes;
    };
    std::vector<Pending>::iterator find(int fd);

    PollGroup &group_;
    std::vector<Pending> pending_;
};
