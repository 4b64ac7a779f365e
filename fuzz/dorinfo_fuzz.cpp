// DORINFO1.DEF: the reader and writer on the raw bytes, then the file
// read by the kit's search and written back at exit.
#include <cstddef>
#include <cstdint>

#include "fuzz/drop_fuzz.h"
#include "kit/dropfile/formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::check_text_format(data, size, dropfile::read_dorinfo, dropfile::write_dorinfo);
    fuzz::run_drop_file("DORINFO1.DEF", data, size);
    // Beside an EXITINFO.BBS of John Smith: merged when it names him too.
    fuzz::run_drop_file("DORINFO1.DEF", data, size, {{"EXITINFO.BBS", fuzz::ra_exitinfo()}});
    return 0;
}
