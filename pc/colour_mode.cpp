/*
 * Picks the drawing mode from the colours a terminal told.
 */
#include "pc/colour_mode.h"

ColourMode colour_mode_for(wire::Colours colours) {
    return colours == wire::Colours::Direct ? ColourMode::TrueColor : ColourMode::Ansi16;
}
