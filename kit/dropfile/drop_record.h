// What one drop file said about the caller, before it goes into the control
// record. Readers fill only what their format has.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace dropfile {

struct DropRecord {
    std::string name;                    // caller's name; empty = file unusable
    std::string handle;
    std::string location;
    std::string sysop;
    std::string system;
    std::optional<int> minutes;          // time left, already made sane
    std::optional<int> security;
    bool ansi = false;
    bool avatar = false;
    bool rip = false;
    std::optional<int> screen_length;
    std::optional<uint8_t> attribute;    // RA-style: bit1 clear, bit2 pause, bit3 ANSI
    std::optional<bool> wantchat;
    std::optional<uint32_t> user_num;
    std::optional<long long> rate;       // rate to drive the port at
    bool says_local = false;
    int com_port = -1;                   // as written, 1 = COM1
    int node = -1;
    int door32_comm_type = -1;
    int door32_handle = -1;
};

// Minutes assumed when the file gives no usable time.
constexpr int kDefaultMinutes = 30;
// Rate assumed for a remote caller whose file gives none.
constexpr long long kDefaultRate = 38400;

// Screen lengths outside this range are taken as unknown.
inline std::optional<int> sane_screen_length(std::optional<long long> v) {
    if (v && *v >= 5 && *v <= 255) return int(*v);
    return std::nullopt;
}
inline std::optional<int> sane_security(std::optional<long long> v) {
    if (!v) return std::nullopt;
    if (*v < 0) return 0;
    return int(*v > 65535 ? 65535 : *v);
}
inline std::optional<long long> sane_rate(std::optional<long long> v) {
    if (v && *v > 0 && *v <= 100000000) return v;
    return std::nullopt;
}

}  // namespace dropfile
