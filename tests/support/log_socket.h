// A system log of the test's own: a Unix datagram socket the door is told
// to log to (QUORTELA_LOG_SOCKET), as journald's /dev/log takes the lines
// of a real door. It keeps every line that arrives.
#pragma once
#include <string>
#include <vector>

class LogSocket {
public:
    // Bound at `path` (a stream socket when `stream`, as some syslog
    // daemons listen).
    explicit LogSocket(std::string path, bool stream = false);
    ~LogSocket();
    LogSocket(const LogSocket &) = delete;
    LogSocket &operator=(const LogSocket &) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string &path() const { return path_; }
    // Takes what has arrived, waiting up to `ms` for a first line.
    const std::vector<std::string> &lines(int ms = 0);
    // Waits up to `ms` for a line that contains `text`.
    bool wait_for(const std::string &text, int ms);
    // Every line so far, one per text line, for failure messages.
    std::string dump() const;

private:
    void read_ready(int ms);

    int fd_ = -1;
    bool stream_ = false;
    std::vector<int> clients_;   // stream: connected loggers
    std::string partial_;
    std::string path_;
    std::vector<std::string> lines_;
};
