/*
 * Caches the finder's speaker, or a SilentSpeaker so a failed search isn't repeated.
 */
#include "pc/speaker_on_demand.h"

#include "pc/speaker_silent.h"

Speaker &SpeakerOnDemand::found() const {
    if (!speaker_) {
        if (find_) speaker_ = find_();
        if (!speaker_) speaker_ = std::make_unique<SilentSpeaker>();
    }
    return *speaker_;
}
