// The PC speaker through the kernel's input layer: an event device that
// takes EV_SND/SND_TONE (the pcspkr driver's "PC Speaker").
#pragma once
#include <memory>

#include "pc/speaker.h"

class EvdevSpeaker : public Speaker {
public:
    // The first device that can sound a tone and may be written; null when none.
    static std::unique_ptr<EvdevSpeaker> open_first();
    // Takes over an open descriptor that accepts input events.
    explicit EvdevSpeaker(int fd);
    ~EvdevSpeaker() override;

    void tone(int hz) override;
    void off() override;
    const char *name() const override { return "evdev"; }

private:
    void send(int value);
    int fd_;
};

// Silences the speaker of the EvdevSpeaker in use (async-signal-safe).
void speaker_evdev_emergency_off();
