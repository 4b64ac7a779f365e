// The PC speaker through the KIOCSOUND ioctl of a Linux virtual console.
#pragma once
#include <memory>

#include "pc/speaker.h"

class KiocsoundSpeaker : public Speaker {
public:
    // For the virtual console `fd` (duplicated, the caller keeps its own);
    // null when it is no virtual console or the ioctl is refused.
    static std::unique_ptr<KiocsoundSpeaker> open(int fd);
    ~KiocsoundSpeaker() override;

    void tone(int hz) override;
    void off() override;
    const char *name() const override { return "kiocsound"; }

private:
    explicit KiocsoundSpeaker(int fd);
    int fd_;
};

// Silences the KiocsoundSpeaker in use (async-signal-safe).
void speaker_kiocsound_emergency_off();
