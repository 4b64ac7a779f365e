// The line-mode chat of a caller without ANSI or AVATAR, fed by his bytes
// through the real line: no crash, no hang, queues within their bounds, and
// the local screen's cursor inside the output area.
#include <cstddef>
#include <cstdint>

#include "fuzz/chat_run.h"

namespace {

void check() {
    if (kit.screen.row() < 1 || kit.screen.row() > 23 || kit.screen.col() < 1 || kit.screen.col() > 80)
        fuzz::fail("the local cursor left the output area");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::run_chat(data, size, true, check);
    return 0;
}
