// One reader and one writer per drop-file format. Readers never fail: they
// take what is there and leave the rest unset; the caller of a reader
// decides whether the name it found makes the file usable. Writers change
// only the time (and, when given, the security) fields and say whether any
// byte changed.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "kit/dropfile/drop_record.h"
#include "kit/dropfile/text_file.h"

namespace dropfile {

enum class DropFormat { Door32, DoorSys, Dorinfo, ChainTxt, Sfdoors, Callinfo, Exitinfo };

// What goes back at exit.
struct TimeUpdate {
    int minutes = 0;                  // caller's time left now (>= 0)
    int spent = 0;                    // minutes used since the file was read
    std::optional<int> security;      // set only when it changed
};

void read_door_sys(const TextFile &f, DropRecord &r);
bool write_door_sys(TextFile &f, const TimeUpdate &u);

void read_dorinfo(const TextFile &f, DropRecord &r);
bool write_dorinfo(TextFile &f, const TimeUpdate &u);

void read_chain_txt(const TextFile &f, DropRecord &r);
bool write_chain_txt(TextFile &f, const TimeUpdate &u);

void read_sfdoors(const TextFile &f, DropRecord &r);
bool write_sfdoors(TextFile &f, const TimeUpdate &u);

void read_callinfo(const TextFile &f, DropRecord &r);
bool write_callinfo(TextFile &f, const TimeUpdate &u);

// Input only: there is no writer.
void read_door32(const TextFile &f, DropRecord &r);

// Binary. Sizes that match no known layout give only name and location,
// and are never written.
void read_exitinfo(std::string_view bytes, DropRecord &r);
bool write_exitinfo(std::string &bytes, const TimeUpdate &u);

// Whole files, on their bytes alone, as the search and the write-back take
// them from disk.
// The caller's record from a drop file; nothing when it names no caller.
std::optional<DropRecord> record_of(DropFormat format, std::string_view bytes);
// An EXITINFO.BBS of the same caller as the DORINFOx.DEF (by name or handle).
bool same_caller(const DropRecord &dorinfo, const DropRecord &exitinfo);
// EXITINFO.BBS's extended data into the DORINFOx.DEF's record.
void merge_exitinfo(DropRecord &r, const DropRecord &x);
// The file with the update applied; false when no byte would change (also
// for the formats that are input only).
bool updated_bytes(DropFormat format, const std::string &old, const TimeUpdate &u, std::string &out);

// Shared by the text writers: sets line n to `value` in the line's own form.
// False when the line is missing or already says so.
bool set_number(TextFile &f, std::size_t n, long long value);

}  // namespace dropfile
