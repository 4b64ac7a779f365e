// The caller's terminal kind as the tests choose it, and its name for
// parameterised test names.
#pragma once

enum class CallerKind { Ansi, Avatar, Rip, Plain };

inline const char *caller_kind_name(CallerKind kind) {
    switch (kind) {
    case CallerKind::Ansi: return "Ansi";
    case CallerKind::Avatar: return "Avatar";
    case CallerKind::Rip: return "Rip";
    case CallerKind::Plain: return "Plain";
    }
    return "Unknown";
}
