#include "pc/speaker_kiocsound.h"

#include <csignal>
#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_fd = -1;  // for the signal handler
constexpr long kPitHz = 1193180;

}  // namespace

void speaker_kiocsound_emergency_off() {
    int fd = g_fd;
    if (fd >= 0) ioctl(fd, KIOCSOUND, 0);
}

std::unique_ptr<KiocsoundSpeaker> KiocsoundSpeaker::open(int fd) {
    if (fd < 0) return nullptr;
    // Turning the tone off is harmless and fails on anything but a VT.
    if (ioctl(fd, KIOCSOUND, 0) != 0) return nullptr;
    int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0) return nullptr;
    return std::unique_ptr<KiocsoundSpeaker>(new KiocsoundSpeaker(own));
}

KiocsoundSpeaker::KiocsoundSpeaker(int fd) : fd_(fd) { g_fd = fd; }

KiocsoundSpeaker::~KiocsoundSpeaker() {
    off();
    if (g_fd == fd_) g_fd = -1;
    close(fd_);
}

void KiocsoundSpeaker::tone(int hz) {
    // The timer's divisor is 16 bits: below 19 Hz there is no such tone.
    if (hz < 19 || hz > 1193180) {
        off();
        return;
    }
    ioctl(fd_, KIOCSOUND, static_cast<unsigned long>(kPitHz / hz));
}

void KiocsoundSpeaker::off() { ioctl(fd_, KIOCSOUND, 0); }
