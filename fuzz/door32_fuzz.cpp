// DOOR32.SYS: the reader on the raw bytes, then the file read by the kit's
// search; the write-back at exit must leave it as it is (input only).
#include <cstddef>
#include <cstdint>

#include "fuzz/drop_fuzz.h"
#include "kit/dropfile/formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::check_text_format(data, size, dropfile::read_door32, nullptr);
    fuzz::run_drop_file("DOOR32.SYS", data, size, {}, true);
    return 0;
}
