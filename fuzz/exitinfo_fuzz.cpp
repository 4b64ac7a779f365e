// EXITINFO.BBS (binary, layout by size): the reader and writer on the raw
// bytes, then the file read by the kit's search, alone and beside the
// DORINFO1.DEF of John Smith, and written back at exit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/drop_fuzz.h"
#include "kit/dropfile/formats.h"

namespace {

// The writer keeps the size and the names, says truly whether it changed a
// byte, and an update without minutes spent or a new level changes nothing.
void check_exitinfo(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    dropfile::DropRecord r;
    dropfile::read_exitinfo(input, r);
    std::string bytes = input;
    if (dropfile::write_exitinfo(bytes, fuzz::update_for(data, size)) != (bytes != input))
        fuzz::fail("writer's answer does not match what it changed");
    if (bytes.size() != input.size()) fuzz::fail("writer changed the size");
    dropfile::DropRecord again;
    dropfile::read_exitinfo(bytes, again);
    if (!(fuzz::record_names(again) == fuzz::record_names(r))) fuzz::fail("writer changed a name");
    const std::string once = bytes;
    dropfile::TimeUpdate nothing;
    nothing.minutes = again.minutes.value_or(0);
    if (dropfile::write_exitinfo(bytes, nothing) || bytes != once)
        fuzz::fail("an update without time spent changed the file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    check_exitinfo(data, size);
    fuzz::run_drop_file("EXITINFO.BBS", data, size);
    fuzz::run_drop_file("EXITINFO.BBS", data, size, {{"DORINFO1.DEF", fuzz::dorinfo_for_john_smith()}});
    return 0;
}
