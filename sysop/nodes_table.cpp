#include "sysop/nodes_table.h"

#include "pc/console_wire.h"

#include <cstdio>

namespace {

std::string json_string(const std::string &s) {
    std::string out = "\"";
    for (char c : s) {
        // Where char is signed, UTF-8 bytes would be negative and fall into the control character
        // branch below without this cast.
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Columns a name takes on the sysop's UTF-8 terminal: one a character.
size_t columns(const std::string &s) {
    // UTF-8 continuation bytes (10xxxxxx) are not counted, so a two-byte letter adds one.
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Text already as wide as the column comes back uncut, with no space after it.
std::string padded(std::string s, size_t width) {
    size_t used = columns(s);
    if (used < width) s.append(width - used, ' ');
    return s;
}

}  // namespace

std::string nodes_table(const std::vector<LiveDoor> &doors) {
    // Six is the width of the heading CALLER; longer names widen the column.
    size_t name_width = 6;
    for (const LiveDoor &d : doors) name_width = std::max(name_width, columns(d.user));
    std::string out = padded("NODE", 6) + padded("CALLER", name_width + 2) +
                      padded("STATE", 14) + padded("TIME LEFT", 11) + "SYSOP\n";
    for (const LiveDoor &d : doors) {
        out += padded(std::to_string(d.node), 6) + padded(d.user, name_width + 2) +
               padded(state_words(d.state), 14) +
               padded(std::to_string(d.minutes_left) + " min", 11) +
               (d.sysop ? "attached" : "-") + "\n";
    }
    return out;
}

std::string nodes_json(const std::vector<LiveDoor> &doors) {
    std::string out = "[";
    for (size_t i = 0; i < doors.size(); ++i) {
        const LiveDoor &d = doors[i];
        if (i) out += ",";
        out += "\n  {\"node\": " + std::to_string(d.node) + ", \"caller\": " + json_string(d.user) +
               ", \"state\": " + json_string(wire::state_text(d.state)) +
               ", \"minutes_left\": " + std::to_string(d.minutes_left) +
               ", \"sysop_attached\": " + (d.sysop ? "true" : "false") +
               ", \"socket\": " + json_string(d.path) + "}";
    }
    out += doors.empty() ? "]\n" : "\n]\n";
    return out;
}
