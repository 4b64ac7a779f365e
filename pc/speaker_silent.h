// A speaker that makes no sound (forced off in the configuration, or nothing
// else works).
#pragma once
#include "pc/speaker.h"

class SilentSpeaker : public Speaker {
public:
    void tone(int) override {}
    void off() override {}
    const char *name() const override { return "none"; }
};
