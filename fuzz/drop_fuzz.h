// The run shared by the drop-file fuzz targets: the input becomes one drop
// file (with fixed companions beside it, if any) in the scratch directory,
// the kit's search reads it as at start-up, and an accepted file goes
// through the write-back at exit. What must hold whatever the bytes:
// - a text drop file's lines give back its exact bytes;
// - write-back changes only time and security: reading the written file
//   again accepts it and names the same caller, the same sysop and system;
// - a second write-back with nothing new leaves every file as it is;
// - a file that is input only is never written.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "kit/control.h"
#include "kit/drop_control.h"
#include "kit/dropfile/session.h"
#include "kit/dropfile/text_file.h"

namespace fuzz {

using Companions = std::vector<std::pair<std::string, std::string>>;

struct CallerNames {
    std::string name, handle, location, sysop, system;
    bool operator==(const CallerNames &) const = default;
};

inline CallerNames caller_names() {
    const OdControl &c = od_control;
    auto field = [](const char *s, size_t n) { return std::string(s, strnlen(s, n)); };
    return {field(c.user_name, sizeof c.user_name), field(c.user_handle, sizeof c.user_handle),
            field(c.user_location, sizeof c.user_location), field(c.sysop_name, sizeof c.sysop_name),
            field(c.system_name, sizeof c.system_name)};
}

// The search as od_init runs it, over the scratch directory alone.
inline bool read_drop_file(const std::string &dir) {
    od_control = OdControl{};
    dropfile_reset();
    if (dir.size() >= sizeof od_control.info_path) fail("scratch directory name too long");
    std::memcpy(od_control.info_path, dir.c_str(), dir.size() + 1);
    return dropfile_read();
}

inline void check_text_lines(std::string_view bytes) {
    if (dropfile::TextFile(bytes).bytes() != bytes) fail("text drop file lines do not give back its bytes");
}

inline void run_drop_file(const char *file_name, const uint8_t *data, size_t size,
                          const Companions &companions = {}, bool input_only = false) {
    const std::string &dir = scratch_dir();
    clear_dir(dir);
    std::string_view input(reinterpret_cast<const char *>(data), size);
    write_file(dir + "/" + file_name, input);
    for (const auto &[name, bytes] : companions) write_file(dir + "/" + name, bytes);

    // The search falls back to the working directory: keep it the scratch
    // directory, so nothing outside it is read or written.
    InDir here(dir);
    if (!read_drop_file(dir)) return;
    const std::string &path = dropfile::drop_session.primary.path;
    if (path.compare(0, dir.size() + 1, dir + "/") != 0) fail("drop file taken from outside the scratch directory");

    const CallerNames before = caller_names();
    const int minutes = od_control.user_timelimit;
    // The door's time and a lock-out, chosen from the input so that a run
    // repeats exactly.
    uint32_t h = hash(data, size);
    const int choices[] = {std::max(0, minutes - 10), 0, 1440, minutes};
    od_control.user_timelimit = static_cast<int16_t>(choices[h & 3]);
    if (h & 4) od_control.user_security = static_cast<uint16_t>(od_control.user_security ^ 1);
    dropfile_write_back();
    auto written = snapshot(dir);
    if (input_only && written[file_name] != input) fail("write-back changed an input-only drop file");
    dropfile_write_back();
    if (snapshot(dir) != written) fail("a second write-back with nothing new changed a file");

    if (!read_drop_file(dir)) fail("the written drop file is no longer accepted");
    if (!(caller_names() == before)) fail("write-back changed the caller's or the system's names");
}

// The format's reader and writer on the bytes themselves, accepted by the
// search or not: the writer says truly whether it changed a byte, changes
// no name, and a second write of the same update changes nothing.
using TextReader = void (*)(const dropfile::TextFile &, dropfile::DropRecord &);
using TextWriter = bool (*)(dropfile::TextFile &, const dropfile::TimeUpdate &);

inline CallerNames record_names(const dropfile::DropRecord &r) {
    return {r.name, r.handle, r.location, r.sysop, r.system};
}

inline dropfile::TimeUpdate update_for(const uint8_t *data, size_t size) {
    uint32_t h = hash(data, size);
    dropfile::TimeUpdate u;
    const int minutes[] = {0, 1, 35, 59, 60, 61, 546, 1440};
    u.minutes = minutes[h & 7];
    u.spent = static_cast<int>((h >> 3) & 0xff) - 64;
    if (h & 0x800) u.security = static_cast<int>((h >> 12) & 0xffff);
    return u;
}

inline void check_text_format(const uint8_t *data, size_t size, TextReader read, TextWriter write) {
    std::string_view input(reinterpret_cast<const char *>(data), size);
    check_text_lines(input);
    dropfile::TextFile f(input);
    dropfile::DropRecord r;
    read(f, r);
    if (!write) return;
    const dropfile::TimeUpdate u = update_for(data, size);
    const std::string before = f.bytes();
    const size_t lines = f.line_count();
    if (write(f, u) != (f.bytes() != before)) fail("writer's answer does not match what it changed");
    if (f.line_count() != lines) fail("writer changed the number of lines");
    dropfile::DropRecord again;
    read(f, again);
    if (!(record_names(again) == record_names(r))) fail("writer changed a name");
    const std::string once = f.bytes();
    if (write(f, u) || f.bytes() != once) fail("second write of the same update changed the file");
}

// A RemoteAccess 2.x EXITINFO.BBS for John Smith with 45 minutes left, the
// companion of a DORINFO1.DEF for the same caller.
inline std::string ra_exitinfo() {
    std::string b(2363, '\0');
    auto word = [&](size_t off, unsigned v) {
        b[off] = char(v & 0xff);
        b[off + 1] = char(v >> 8);
    };
    auto pascal = [&](size_t off, std::string_view s) {
        b[off] = char(s.size());
        b.replace(off + 1, s.size(), s);
    };
    word(0, 38400);
    pascal(241, "John Smith");
    pascal(277, "Springfield, USA");
    pascal(507, "Smitty");
    b[675] = 0x0E;
    word(691, 50);
    word(721, 15);
    word(723, 24);
    word(1293, 45);
    word(1299, 6);
    return b;
}

// The DORINFO1.DEF of the same session.
inline std::string dorinfo_for_john_smith() {
    return "THE TEST BOARD\r\nJANE\r\nDOE\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nJOHN\r\nSMITH\r\n"
           "SPRINGFIELD, USA\r\n1\r\n50\r\n45\r\n-1\r\n";
}

}  // namespace fuzz
