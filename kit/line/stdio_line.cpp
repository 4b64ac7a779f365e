#include "kit/line/stdio_line.h"

#include <unistd.h>

StdioLine::StdioLine(FdLineOptions options, int in_fd, int out_fd)
    : FdLine(in_fd, out_fd, options) {
    if (isatty(in_fd_) && tcgetattr(in_fd_, &saved_) == 0) {
        struct termios raw = saved_;
        // Every key as it comes, nothing echoed or interpreted by the line
        // discipline (Ctrl-C is the caller's key, not a signal); output
        // untouched, the kit sends its own CR LF.
        raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
        raw.c_oflag &= ~OPOST;
        raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw.c_cflag &= ~(CSIZE | PARENB);
        raw.c_cflag |= CS8;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        line_emergency_save(in_fd_, &saved_, -1);
        raw_ = tcsetattr(in_fd_, TCSANOW, &raw) == 0;
    }
}

StdioLine::~StdioLine() {
    flush(2000);
    restore();
}

void StdioLine::restore() {
    if (raw_) {
        tcsetattr(in_fd_, TCSANOW, &saved_);
        raw_ = false;
    }
    FdLine::restore();
}
