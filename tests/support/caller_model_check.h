// The kit's model of the caller's screen against what a terminal shows after
// the bytes the caller received: libvterm for an ANSI caller, the tests' own
// decoder for AVATAR and plain-text callers. Every in-process door run of
// the tests ends with this check.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "tests/support/caller_kind.h"

class Screen;

// Cell by cell, as the eye sees them (a blank shows only its background), and
// the cursor. RIPscrip callers are not checked: their terminal draws the
// RIPscrip commands instead of showing them. `utf8`: the caller's terminal
// takes UTF-8 (only an ANSI one is then checked).
::testing::AssertionResult caller_model_matches(const std::string &sent, CallerKind kind,
                                                const Screen &model, bool utf8 = false);
