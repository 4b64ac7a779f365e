// The run shared by the drop-file fuzz targets, in memory: the input is one
// drop file (with fixed companions beside it, if any), read as start-up
// reads the file the search found, and an accepted file goes through the
// write-back at exit. What must hold whatever the bytes:
// - a text drop file's lines give back its exact bytes;
// - write-back changes only time and security: reading the written file
//   again accepts it and names the same caller, the same sysop and system;
// - a second write-back with nothing new leaves every file as it is;
// - a file that is input only is never written.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "kit/dropfile/drop_record.h"
#include "kit/dropfile/formats.h"
#include "kit/dropfile/text_file.h"

namespace fuzz {

using Companions = std::vector<std::pair<std::string, std::string>>;

struct CallerNames {
    std::string name, handle, location, sysop, system;
    bool operator==(const CallerNames &) const = default;
};

inline CallerNames record_names(const dropfile::DropRecord &r) {
    return {r.name, r.handle, r.location, r.sysop, r.system};
}

inline dropfile::DropFormat format_of(std::string_view file_name) {
    using dropfile::DropFormat;
    if (file_name == "DOOR32.SYS") return DropFormat::Door32;
    if (file_name == "DOOR.SYS") return DropFormat::DoorSys;
    if (file_name == "DORINFO1.DEF") return DropFormat::Dorinfo;
    if (file_name == "CHAIN.TXT") return DropFormat::ChainTxt;
    if (file_name == "SFDOORS.DAT") return DropFormat::Sfdoors;
    if (file_name == "CALLINFO.BBS") return DropFormat::Callinfo;
    if (file_name == "EXITINFO.BBS") return DropFormat::Exitinfo;
    fail("no drop-file format of that name");
}

// One call's files: the drop file read and, beside a DORINFOx.DEF, the
// EXITINFO.BBS of the same caller.
struct CallFiles {
    dropfile::DropFormat format;
    std::string primary;
    std::optional<std::string> exitinfo;
};

// The caller's record as start-up takes it from the files; nothing when the
// drop file names no caller. An EXITINFO.BBS of another caller is dropped.
inline std::optional<dropfile::DropRecord> read_call(CallFiles &files) {
    auto r = dropfile::record_of(files.format, files.primary);
    if (!r) return std::nullopt;
    if (files.exitinfo) {
        auto x = dropfile::record_of(dropfile::DropFormat::Exitinfo, *files.exitinfo);
        if (files.format == dropfile::DropFormat::Dorinfo && x && dropfile::same_caller(*r, *x))
            dropfile::merge_exitinfo(*r, *x);
        else
            files.exitinfo.reset();
    }
    return r;
}

// Every file of the call with the update applied; true when a byte changed.
inline bool write_call(CallFiles &files, const dropfile::TimeUpdate &u) {
    bool changed = false;
    std::string out;
    if (dropfile::updated_bytes(files.format, files.primary, u, out)) {
        files.primary = out;
        changed = true;
    }
    if (files.exitinfo && dropfile::updated_bytes(dropfile::DropFormat::Exitinfo, *files.exitinfo, u, out)) {
        *files.exitinfo = out;
        changed = true;
    }
    return changed;
}

inline void run_call(CallFiles files, const uint8_t *data, size_t size, bool input_only) {
    auto r = read_call(files);
    if (!r) return;
    const CallerNames before = record_names(*r);
    // The door's time and a lock-out, chosen from the input so that a run
    // repeats exactly; minutes and level as start-up puts them in place.
    const int minutes = std::clamp(r->minutes.value_or(dropfile::kDefaultMinutes), 0, 1440);
    const int security = r->security.value_or(0);
    uint32_t h = hash(data, size);
    const int choices[] = {std::max(0, minutes - 10), 0, 1440, minutes};
    dropfile::TimeUpdate u;
    u.minutes = choices[h & 3];
    u.spent = minutes - u.minutes;
    if (h & 4) u.security = security ^ 1;
    const bool changed = write_call(files, u);
    if (input_only && changed) fail("write-back changed an input-only drop file");

    // The second write-back of the exit counts nothing twice.
    dropfile::TimeUpdate again;
    again.minutes = u.minutes;
    if (write_call(files, again)) fail("a second write-back with nothing new changed a file");

    const bool had_exitinfo = files.exitinfo.has_value();
    auto read_again = read_call(files);
    if (!read_again) fail("the written drop file is no longer accepted");
    if (had_exitinfo != files.exitinfo.has_value()) fail("the written EXITINFO.BBS no longer names the caller");
    if (!(record_names(*read_again) == before)) fail("write-back changed the caller's or the system's names");
}

// The input as the drop file `file_name`, with `companions` beside it, taken
// as the search would: DORINFOx.DEF before an EXITINFO.BBS beside it, and
// the EXITINFO.BBS alone when the DORINFOx.DEF names no caller.
inline void run_drop_file(const char *file_name, const uint8_t *data, size_t size,
                          const Companions &companions = {}, bool input_only = false) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    const dropfile::DropFormat fmt = format_of(file_name);
    std::optional<std::string> companion_exitinfo, companion_dorinfo;
    for (const auto &[name, bytes] : companions) {
        if (format_of(name) == dropfile::DropFormat::Exitinfo) companion_exitinfo = bytes;
        if (format_of(name) == dropfile::DropFormat::Dorinfo) companion_dorinfo = bytes;
    }
    if (fmt == dropfile::DropFormat::Exitinfo && companion_dorinfo) {
        run_call({dropfile::DropFormat::Dorinfo, *companion_dorinfo, input}, data, size, input_only);
        return;
    }
    if (!companion_exitinfo || dropfile::record_of(fmt, input)) {
        run_call({fmt, input, companion_exitinfo}, data, size, input_only);
        return;
    }
    run_call({dropfile::DropFormat::Exitinfo, *companion_exitinfo, std::nullopt}, data, size, false);
}

// The format's reader and writer on the bytes themselves, accepted by the
// search or not: the writer says truly whether it changed a byte, changes
// no name, and a second write of the same update changes nothing.
using TextReader = void (*)(const dropfile::TextFile &, dropfile::DropRecord &);
using TextWriter = bool (*)(dropfile::TextFile &, const dropfile::TimeUpdate &);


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
    dropfile::TextFile f(input);
    if (f.bytes() != input) fail("text drop file lines do not give back its bytes");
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
