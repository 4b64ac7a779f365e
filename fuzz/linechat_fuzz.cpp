// The line-mode chat of a caller without ANSI or AVATAR, fed by his bytes
// through the real line: no crash, no hang, queues within their bounds, the
// local screen's cursor inside the output area, and the chat's stream the
// same on both screens. The sysop's output area (23 rows) and the caller's
// screen (25) scroll at different rows, so they are compared upwards from
// each cursor's row, as far as both have rows.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/chat_run.h"

namespace {

void check() {
    if (kit.screen.row() < 1 || kit.screen.row() > 23 || kit.screen.col() < 1 || kit.screen.col() > 80)
        fuzz::fail("the local cursor left the output area");
    const Screen &local = kit.screen, &caller = kit.caller;
    if (local.col() != caller.col()) fuzz::fail("the cursor is in another column on the caller's screen");
    fuzz::same_rows(std::min(local.row(), caller.row()), local.row(), caller.row(),
                    "the caller's screen shows the chat otherwise than the sysop's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::run_chat(data, size, true, check);
    return 0;
}
