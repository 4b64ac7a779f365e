/*
 * Sounds tones by writing EV_SND events to an input device. open_first() probes device nodes and
 * hands the first usable descriptor to the constructor, which also publishes it in g_fd. From
 * there tone() and off() go through send(), while the emergency path reaches the device through
 * g_fd alone.
 */
#include "pc/speaker_evdev.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_fd = -1;  // for the signal handler

// pcspkr sounds 21..32766 Hz and goes silent on anything else; so do we.
int audible(int hz) { return (hz >= 21 && hz <= 32766) ? hz : 0; }

bool can_tone(int fd) {
    unsigned long bits[(SND_MAX + 1 + 8 * sizeof(unsigned long) - 1) / (8 * sizeof(unsigned long))] = {};
    if (ioctl(fd, EVIOCGBIT(EV_SND, sizeof bits), bits) < 0) return false;
    // SND_TONE is 2, so with 64-bit longs this tests bit 2 of word 0.
    return (bits[SND_TONE / (8 * sizeof(unsigned long))] >> (SND_TONE % (8 * sizeof(unsigned long)))) & 1;
}

int open_tone_device(const char *path) {
    int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (can_tone(fd)) return fd;
    close(fd);
    return -1;
}

}  // namespace

void speaker_evdev_emergency_off() {
    int fd = g_fd;
    if (fd < 0) return;
    struct input_event ev = {};
    ev.type = EV_SND;
    ev.code = SND_TONE;
    ev.value = 0;
    ssize_t ignored = write(fd, &ev, sizeof ev);
    (void)ignored;
}

std::unique_ptr<EvdevSpeaker> EvdevSpeaker::open_first() {
    int fd = open_tone_device("/dev/input/by-path/platform-pcspkr-event-spkr");
    for (int i = 0; fd < 0 && i < 64; ++i) {
        char path[32];
        // The longest name, /dev/input/event63, takes 19 bytes with its terminator.
        std::snprintf(path, sizeof path, "/dev/input/event%d", i);
        fd = open_tone_device(path);
    }
    if (fd < 0) return nullptr;
    return std::make_unique<EvdevSpeaker>(fd);
}

EvdevSpeaker::EvdevSpeaker(int fd) : fd_(fd) { g_fd = fd; }

EvdevSpeaker::~EvdevSpeaker() {
    off();
    // Cleared before the close, so the handler cannot write to a reused descriptor number; a newer
    // speaker's g_fd is left alone.
    if (g_fd == fd_) g_fd = -1;
    close(fd_);
}

void EvdevSpeaker::send(int value) {
    struct input_event ev = {};
    ev.type = EV_SND;
    ev.code = SND_TONE;
    ev.value = value;
    ssize_t n;
    do n = write(fd_, &ev, sizeof ev);
    while (n < 0 && errno == EINTR);
}

void EvdevSpeaker::tone(int hz) { send(audible(hz)); }

void EvdevSpeaker::off() { send(0); }
