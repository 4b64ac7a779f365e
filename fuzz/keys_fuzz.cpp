// The console's key decoder. The first byte gives the size of the reads
// (1 to 16 bytes) and the time between them (0 to 127 ms, across the escape
// timeout); between reads the decoder is settled when its timeout is due,
// as the console does, and some keys are taken out.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "pc/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const size_t chunk = 1 + (data[0] & 0x0F);
    const int step_ms = (data[0] >> 4) * 8 + (data[0] & 0x07);
    std::string_view bytes(reinterpret_cast<const char *>(data + 1), size - 1);

    KeyDecoder d;
    int64_t now = 1000;
    for (size_t pos = 0; pos < bytes.size(); pos += chunk) {
        d.feed(bytes.substr(pos, chunk), now);
        now += step_ms;
        int wait = d.timeout_ms(now);
        if (wait < -1) fuzz::fail("negative timeout");
        if (wait == 0) d.expire(now);
        if (d.queued() > KeyDecoder::kMaxQueued) fuzz::fail("key queue beyond its bound");
        // The console takes one key per kernel pass.
        d.take_key();
    }
    // Once the timeout has passed, nothing may stay half-read.
    int wait = d.timeout_ms(now);
    if (wait >= 0) {
        d.expire(now + wait);
        if (d.timeout_ms(now + wait) != -1) fuzz::fail("a sequence stays pending after its timeout");
    }
    while (d.has_key()) d.take_key();
    return 0;
}
