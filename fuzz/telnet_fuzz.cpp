// The telnet input filter. The first byte says whether we offered our
// options first and where the rest is split into two reads; the filter fed
// the two reads must give the same keys, replies and option state as one
// fed the whole at once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "kit/line/telnet.h"

namespace {

void check_same(const TelnetFilter &a, const TelnetFilter &b) {
    for (int opt = 0; opt < 256; ++opt) {
        auto o = static_cast<uint8_t>(opt);
        if (a.us_enabled(o) != b.us_enabled(o) || a.him_enabled(o) != b.him_enabled(o))
            fuzz::fail("option state depends on where the input was split");
    }
    if (a.window_cols() != b.window_cols() || a.window_rows() != b.window_rows() ||
        a.terminal_type() != b.terminal_type())
        fuzz::fail("window size or terminal type depends on where the input was split");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const bool announce = data[0] & 1;
    std::string_view bytes(reinterpret_cast<const char *>(data + 1), size - 1);
    const size_t split = bytes.size() * (data[0] >> 1) / 127;

    TelnetFilter whole, parts;
    std::string whole_replies, parts_replies;
    if (announce) {
        whole.announce();
        parts.announce();
        whole_replies = whole.take_replies();
        parts_replies = parts.take_replies();
    }
    std::string whole_keys = whole.input(bytes);
    whole_replies += whole.take_replies();

    std::string parts_keys = parts.input(bytes.substr(0, split));
    parts_replies += parts.take_replies();
    parts_keys += parts.input(bytes.substr(split));
    parts_replies += parts.take_replies();

    if (whole_keys != parts_keys) fuzz::fail("keys depend on where the input was split");
    if (whole_replies != parts_replies) fuzz::fail("replies depend on where the input was split");
    check_same(whole, parts);
    // Nothing but the data itself comes out as keys: never more bytes than
    // went in.
    if (whole_keys.size() > bytes.size()) fuzz::fail("more key bytes than input bytes");

    // Output escaping: every IAC doubled, nothing else changed.
    std::string escaped = TelnetFilter::escape(bytes);
    std::string expect;
    for (char c : bytes) {
        expect += c;
        if (static_cast<uint8_t>(c) == telnet::IAC) expect += c;
    }
    if (escaped != expect) fuzz::fail("IAC doubling");
    return 0;
}
