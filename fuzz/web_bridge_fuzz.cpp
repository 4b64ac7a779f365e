// The web tool's console bridge on what a browser or a door may send it:
// every line of the input as a message from a page (joined, then left), the
// text as typed text and a key name, and the whole input as a door's
// console bytes into the cell view, whose message must stay well formed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.h"
#include "sysop/web/cell_view.h"
#include "sysop/web/cell_view_update.h"
#include "sysop/web/console_bridge.h"
#include "sysop/web/web_keys.h"

namespace {

struct Browser : BrowserClient {
    void send(std::string json) override {
        if (!nlohmann::json::accept(json)) fuzz::fail("the bridge sent a browser no JSON");
    }
};

void typed(std::string_view data) {
    std::string out = web_text_bytes(data);
    for (size_t i = 0; i < out.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(out[i]);
        if (b < 0x20 || b == 0x7F || b == 0xFF) fuzz::fail("a control byte in typed text");
        if (b == 0xC2 && i + 1 < out.size() && static_cast<uint8_t>(out[i + 1]) <= 0x9F)
            fuzz::fail("a C1 control in typed text");
    }
    std::string_view key = web_key_bytes(data);
    if (key.size() == 2 && key[0] == '\x1b' && (key[1] == 'j' || key[1] == 'J')) fuzz::fail("the shell key");
}

void screen(std::string_view bytes) {
    CellView view;
    CellViewUpdate update;
    // In two parts, as two reads from the door.
    view.feed(bytes.substr(0, bytes.size() / 2));
    update.next(view, 1);
    view.feed(bytes.substr(bytes.size() / 2));
    for (int r = 0; r < CellView::kRows; ++r)
        for (int c = 0; c < CellView::kCols; ++c) {
            const WebCell &cell = view.at(r, c);
            if (cell.ch < 0x20 || (cell.ch >= 0x7F && cell.ch <= 0x9F) || cell.ch > 0x10FFFF)
                fuzz::fail("a control character in a cell");
        }
    if (view.cursor_row() < 0 || view.cursor_row() >= CellView::kRows || view.cursor_col() < 0 ||
        view.cursor_col() >= CellView::kCols)
        fuzz::fail("the cursor off the screen");
    std::string m = update.next(view, 1);
    if (m.empty()) return;
    nlohmann::json j = nlohmann::json::parse(m, nullptr, false);
    if (j.is_discarded()) fuzz::fail("a screen message is no JSON");
    for (const auto &run : j["runs"]) {
        int col = run[1];
        if (col + static_cast<int>(run[2].get<std::string>().size()) > CellView::kCols * 4)
            fuzz::fail("a run past the row");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view input(reinterpret_cast<const char *>(data), size);
    typed(input);
    screen(input);

    static boost::asio::io_context io;
    ConsoleBridge bridge(io, ToolDirs{{fuzz::scratch_dir() + "/none"}, false});
    Browser browser;
    bridge.join(&browser);
    for (size_t pos = 0; pos <= input.size();) {
        size_t end = input.find('\n', pos);
        if (end == std::string_view::npos) end = input.size();
        bridge.receive(&browser, input.substr(pos, end - pos));
        io.restart();
        io.poll();
        pos = end + 1;
    }
    bridge.leave(&browser);
    return 0;
}
