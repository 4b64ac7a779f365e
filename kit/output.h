// Pieces of the kit's output layer that its other output files share.
#pragma once
#include "term/encoder.h"

// Reasons the output calls note in od_control.od_error when they do nothing.
enum : int {
    ODERR_NOMEMORY = 1,    // no memory for a buffer or a window
    ODERR_PARAMETER = 2,   // an area outside the screen or turned inside out
    ODERR_NOGRAPHICS = 3,  // the caller's terminal has neither ANSI nor AVATAR
};

// The encoder for the caller's terminal as od_control says now (AVATAR, else
// ANSI, else plain). The door may change user_ansi after od_init, so it is
// chosen on each use; a change makes the caller's colour unknown.
Encoder &kit_caller_encoder();

// Redraws an area of the local copy on the caller's screen, then puts the
// caller's cursor and colour back to the local ones.
void kit_redraw_caller(int left, int top, int right, int bottom);
// The same where the caller is known to show `before` in that area: only
// what differs from the caller's model goes out.
void kit_repaint_caller(const Screen &before, int left, int top, int right, int bottom);
