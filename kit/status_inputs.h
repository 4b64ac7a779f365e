// What the status rows were last drawn from (status.cpp): the part of the
// control record the pages read (everything before the colour and
// configuration tables, which no page shows), the kit's own state they show
// and the texts the help page points to. The same again draws the same rows,
// so nothing is made again: the status line is looked at before every wait,
// and the look compares the live state with this record in place, copying
// nothing. A change to the rows by anyone else moves their version.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "kit/control.h"

constexpr size_t kStatusShownControl = offsetof(OdControl, od_full_colour);
static_assert(std::is_trivially_copyable_v<OdControl> && std::is_standard_layout_v<OdControl>);

struct StatusInputs {
    unsigned char control[kStatusShownControl];
    int page = 0;
    bool keyboard_off = false, notice_up = false, line = false;
    std::string notice_text, personality, help, help2;
    uint64_t drawn_version = 0, row_version = 0;
};
