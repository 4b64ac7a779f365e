// CALLINFO.BBS: the reader and writer on the raw bytes, then the file
// read by the kit's search and written back at exit.
#include <cstddef>
#include <cstdint>

#include "fuzz/drop_fuzz.h"
#include "kit/dropfile/formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::check_text_format(data, size, dropfile::read_callinfo, dropfile::write_callinfo);
    fuzz::run_drop_file("CALLINFO.BBS", data, size);
    return 0;
}
