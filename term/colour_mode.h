// How a terminal is given colours: the 24-bit VGA palette, or the 16 ANSI
// colours. On its own so that a console's header needs no screen model.
#pragma once

enum class ColourMode { TrueColor, Ansi16 };
