// A speaker found the first time it is needed: looking for one (the
// PC-speaker input device among the event devices, the virtual console)
// costs start-up time on every call, and most calls never page.
#pragma once
#include <functional>
#include <memory>

#include "pc/speaker.h"

class SpeakerOnDemand : public Speaker {
public:
    using Finder = std::function<std::unique_ptr<Speaker>()>;
    explicit SpeakerOnDemand(Finder find) : find_(std::move(find)) {}

    void tone(int hz) override { found().tone(hz); }
    // Nothing sounds before the first tone: nothing to look for.
    void off() override {
        if (speaker_) speaker_->off();
    }
    const char *name() const override { return found().name(); }
    bool looked() const { return speaker_ != nullptr; }

private:
    Speaker &found() const;

    Finder find_;
    mutable std::unique_ptr<Speaker> speaker_;
};
