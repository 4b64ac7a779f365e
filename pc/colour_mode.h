// How a sysop's terminal of the colours it told is drawn.
#pragma once
#include "pc/console_wire.h"
#include "term/colour_mode.h"

// Direct colour exactly, the others in the sixteen ANSI colours.
ColourMode colour_mode_for(wire::Colours colours);
