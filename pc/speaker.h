// The PC speaker: tone on at a frequency, tone off. Backends: the evdev
// PC-speaker device, KIOCSOUND on a Linux virtual console, a bell on the
// sysop's console, or silence. `speaker_emergency_off` is async-signal-safe.
#pragma once
#include <memory>
#include <string>

class Speaker {
public:
    virtual ~Speaker() = default;
    virtual void tone(int hz) = 0;   // replaces a sounding tone
    virtual void off() = 0;
    virtual const char *name() const = 0;
};
