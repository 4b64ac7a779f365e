// The system log (syslog): a line for the sysop or the BBS that must not go
// to the caller, sent as a datagram to the log socket (/dev/log, where
// journald or rsyslog listens) in the form syslog(3) uses, tagged
// quortela[PID], facility user, priority warning. It never blocks the door:
// a log that is missing or full loses the line.
//
// QUORTELA_LOG_SOCKET names another socket (a chroot's, or a test's).
#pragma once
#include <string>

class SystemLog {
public:
    SystemLog() = default;
    ~SystemLog();
    SystemLog(const SystemLog &) = delete;
    SystemLog &operator=(const SystemLog &) = delete;

    // Sends one line; control bytes become '?', a long line is cut. False
    // when the log did not take it.
    bool write(const std::string &text);

    // The socket the next write goes to.
    static std::string socket_path();

private:
    bool connect_to(const std::string &path);
    void close_socket();

    int fd_ = -1;
    bool stream_ = false;   // a log socket of the stream kind wants each line ended by a NUL
    std::string path_;      // what fd_ is connected to
};
