#include "pc/shell_relay.h"

#include "pc/poll_group.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

bool ShellRelay::start(int columns, int rows) {
    if (master_ >= 0) return true;
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0) return false;
    if (grantpt(m) != 0 || unlockpt(m) != 0) {
        close(m);
        return false;
    }
    const char *name = ptsname(m);
    int s = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (s < 0) {
        close(m);
        return false;
    }
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    master_ = m;
    resize(columns, rows);
    if (!group_.watch(m)) {
        close(s);
        close(m);
        master_ = -1;
        return false;
    }
    slave_ = s;
    to_shell_.clear();
    return true;
}

void ShellRelay::resize(int columns, int rows) {
    if (master_ < 0) return;
    struct winsize ws = {static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    ioctl(master_, TIOCSWINSZ, &ws);
}

void ShellRelay::keys(std::string_view bytes) { to_shell_.append(bytes); }

void ShellRelay::write_keys() {
    if (master_ < 0 || to_shell_.empty()) return;
    ssize_t w = ::write(master_, to_shell_.data(), to_shell_.size());
    if (w > 0) to_shell_.erase(0, static_cast<size_t>(w));
}

void ShellRelay::read(std::string &out) {
    if (master_ < 0) return;
    char buf[kChunk];
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
        out.append(buf, static_cast<size_t>(n));
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    group_.forget(master_);
}

void ShellRelay::finish(std::string &out) {
    if (master_ < 0) return;
    for (int i = 0; i < 16; ++i) {
        char buf[kChunk];
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    end();
}

void ShellRelay::end() {
    if (master_ < 0) return;
    group_.drop(master_);
    if (slave_ >= 0) close(slave_);
    master_ = slave_ = -1;
    to_shell_.clear();
}
