#include "pc/speaker_bell.h"

void BellSpeaker::tone(int hz) {
    if (hz <= 0) {
        off();
        return;
    }
    // A new frequency replacing a sounding tone is the same ring: no new bell.
    if (!sounding_ && console_) console_->bell();
    sounding_ = true;
}
