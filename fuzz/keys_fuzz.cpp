// The key decoder, as the console and as the caller's line use it. The first
// byte gives the size of the reads (1 to 16 bytes) and the time between them
// (0 to 127 ms, across both timeouts); between reads the decoder is settled
// when its timeout is due, as the kernel does, and some keys are taken out.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "term/keys.h"

namespace {

void run(KeyDecoder d, std::string_view bytes, size_t chunk, int step_ms) {
    int64_t now = 1000;
    size_t keys = 0;
    for (size_t pos = 0; pos < bytes.size(); pos += chunk) {
        d.feed(bytes.substr(pos, chunk), now);
        now += step_ms;
        int wait = d.timeout_ms(now);
        if (wait < -1) fuzz::fail("negative timeout");
        if (wait == 0) d.expire(now);
        if (d.queued() > KeyDecoder::kMaxQueued) fuzz::fail("key queue beyond its bound");
        // The kernel takes one key per pass here and there.
        if (d.take_key() != 0) ++keys;
    }
    // Once the timeout has passed, nothing may stay half-read.
    int wait = d.timeout_ms(now);
    if (wait >= 0) {
        d.expire(now + wait);
        if (d.timeout_ms(now + wait) != -1) fuzz::fail("a sequence stays pending after its timeout");
    }
    while (d.has_key()) {
        d.take_key();
        ++keys;
    }
    // Every key is made of at least one byte: nothing is repeated.
    if (keys > bytes.size()) fuzz::fail("more keys than bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const size_t chunk = 1 + (data[0] & 0x0F);
    const int step_ms = (data[0] >> 4) * 8 + (data[0] & 0x07);
    std::string_view bytes(reinterpret_cast<const char *>(data + 1), size - 1);
    run(KeyDecoder(), bytes, chunk, step_ms);
    run(KeyDecoder::for_caller(), bytes, chunk, step_ms);
    return 0;
}
