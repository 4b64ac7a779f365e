#include "kit/line/serial_line.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
struct Rate {
    uint32_t bps;
    speed_t speed;
};
constexpr Rate kRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};
}  // namespace

speed_t SerialLine::speed_for(uint32_t bps, uint32_t &chosen) {
    const Rate *best = &kRates[0];
    for (const Rate &r : kRates)
        if (r.bps <= bps) best = &r;
    chosen = best->bps;
    return best->speed;
}

std::unique_ptr<SerialLine> SerialLine::open(const std::string &device, uint32_t bps,
                                             FdLineOptions options, std::string &error) {
    // Non-blocking open: without it the open itself waits for DCD.
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "Cannot open serial device " + device + ": " + strerror(errno);
        return nullptr;
    }
    struct termios saved;
    if (!isatty(fd) || tcgetattr(fd, &saved) != 0) {
        error = "Not a serial device: " + device;
        close(fd);
        return nullptr;
    }
    struct termios tio = saved;
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CLOCAL);
    tio.c_cflag |= CS8 | CREAD | CRTSCTS | HUPCL;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (bps > 0) {
        uint32_t chosen = 0;
        speed_t sp = speed_for(bps, chosen);
        cfsetispeed(&tio, sp);
        cfsetospeed(&tio, sp);
    }
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        error = "Cannot set up serial device " + device + ": " + strerror(errno);
        close(fd);
        return nullptr;
    }
    int bits = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIS, &bits);   // a pseudo-terminal has no modem lines: fine
    options.own_fds = true;
    return std::unique_ptr<SerialLine>(new SerialLine(fd, saved, options));
}

SerialLine::SerialLine(int fd, const struct termios &saved, FdLineOptions options)
    : FdLine(fd, fd, options), saved_(saved) {
    line_emergency_save(fd, &saved_, -1);
}

SerialLine::~SerialLine() {
    flush(2000);
    restore();
}

// DCD low is a lost carrier. A port that cannot report its modem lines
// (TIOCMGET fails) is taken to be up; a hang-up still shows as an error or
// end of file on reading.
bool SerialLine::line_up() {
    int bits = 0;
    if (ioctl(in_fd_, TIOCMGET, &bits) != 0) return true;
    return (bits & TIOCM_CAR) != 0;
}

void SerialLine::hangup() {
    int bits = TIOCM_DTR;
    if (ioctl(in_fd_, TIOCMBIC, &bits) == 0)
        usleep(500 * 1000);   // long enough for a modem to see DTR low and hang up
    lose_carrier();
}

void SerialLine::restore() {
    if (!restored_tio_) {
        restored_tio_ = true;
        tcsetattr(in_fd_, TCSANOW, &saved_);
    }
    FdLine::restore();
}
