#include "sysop/nodes_table.h"

#include <cstdio>

namespace {

std::string json_string(const std::string &s) {
    std::string out = "\"";
    for (char c : s) {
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

std::string padded(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

}  // namespace

std::string nodes_table(const std::vector<LiveDoor> &doors) {
    size_t name_width = 6;
    for (const LiveDoor &d : doors) name_width = std::max(name_width, d.user.size());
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
               ", \"state\": " + json_string(d.state) +
               ", \"minutes_left\": " + std::to_string(d.minutes_left) +
               ", \"sysop_attached\": " + (d.sysop ? "true" : "false") +
               ", \"socket\": " + json_string(d.path) + "}";
    }
    out += doors.empty() ? "]\n" : "\n]\n";
    return out;
}
