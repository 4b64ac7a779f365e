// No speaker to drive: a bell (BEL) on the sysop's console, once each time a
// tone starts from silence. Pitch and length are not the terminal's to give.
#pragma once
#include "pc/console.h"
#include "pc/speaker.h"

class BellSpeaker : public Speaker {
public:
    explicit BellSpeaker(Console *console) : console_(console) {}
    void tone(int hz) override;
    void off() override { sounding_ = false; }
    const char *name() const override { return "bell"; }

private:
    Console *console_;
    bool sounding_ = false;
};
