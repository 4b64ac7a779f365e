// SilentSpeaker is header-only; this unit keeps the one-file-per-type layout.
#include "pc/speaker_silent.h"
