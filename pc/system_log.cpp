/*
 * Formats a line as a syslog message and sends it over a Unix socket that is opened on the first
 * write and kept for later ones. write() looks up the path each time, so a changed
 * QUORTELA_LOG_SOCKET makes it reconnect. A send that fails for a reason other than a full buffer
 * closes the socket and allows one more try; a failed connect ends the write at once.
 */
#include "pc/system_log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
constexpr const char *kDefaultSocket = "/dev/log";
constexpr int kUserWarning = 1 * 8 + 4;  // LOG_USER | LOG_WARNING
constexpr size_t kMaxText = 900;         // well inside the 1024 bytes every syslog daemon takes

std::string printable(const std::string &text) {
    std::string out = text.substr(0, kMaxText);
    for (char &c : out) {
        // As unsigned, bytes from 0x80 up, such as those of UTF-8 text, stay out of the < 0x20
        // test and pass unchanged.
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) c = '?';
    }
    return out;
}

// "<12>Jan  2 19:28:52 quortela[123]: text", as syslog(3) sends it.
std::string message(const std::string &text) {
    char stamp[32] = "";
    time_t now = time(nullptr);
    struct tm tm {};
    if (localtime_r(&now, &tm)) strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &tm);
    return "<" + std::to_string(kUserWarning) + ">" + stamp + " quortela[" +
           std::to_string(getpid()) + "]: " + printable(text);
}
}  // namespace

SystemLog::~SystemLog() { close_socket(); }

std::string SystemLog::socket_path() {
    const char *v = std::getenv("QUORTELA_LOG_SOCKET");
    return v && *v ? v : kDefaultSocket;
}

void SystemLog::close_socket() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
}

bool SystemLog::connect_to(const std::string &path) {
    close_socket();
    sockaddr_un addr{};
    // A path that exactly fills sun_path is refused too, since the copy below includes its NUL.
    if (path.size() >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
        int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return false;
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
            fd_ = fd;
            stream_ = type == SOCK_STREAM;
            path_ = path;
            return true;
        }
        // Kept before close(), which may change errno.
        int why = errno;
        ::close(fd);
        // EPROTOTYPE means the socket is there but of the other type, so the stream kind is tried
        // next; other errors end the search.
        if (why != EPROTOTYPE) return false;
    }
    return false;
}

bool SystemLog::write(const std::string &text) {
    std::string path = socket_path();
    const std::string m = message(text);
    // Twice at most: a log daemon that was restarted has a new socket.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if ((fd_ < 0 || path_ != path) && !connect_to(path)) return false;
        const std::string out = stream_ ? m + '\0' : m;
        ssize_t n = ::send(fd_, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(out.size())) return true;
        if (n >= 0 || errno == EAGAIN || errno == EWOULDBLOCK) return false;  // full: lost
        close_socket();
    }
    return false;
}
