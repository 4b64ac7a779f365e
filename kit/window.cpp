// Framed windows over both screens: the area beneath is kept from each
// screen's own model and put back on each when the window goes.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "kit/kit_screens.h"
#include "kit/output.h"

struct OdWindow {
    int left, top, right, bottom;
    std::vector<Cell> saved_local;   // the area as each screen had it, row by row
    std::vector<Cell> saved_caller;
};

namespace {
// CP437 single-line box characters.
constexpr uint8_t kTopLeft = 0xDA, kHorizontal = 0xC4, kTopRight = 0xBF, kVertical = 0xB3,
                  kBottomLeft = 0xC0, kBottomRight = 0xD9;

void draw_frame(Screen &s, int left, int top, int right, int bottom, const char *title,
                uint8_t frame, uint8_t title_attr, uint8_t inside) {
    for (int c = left + 1; c < right; ++c) {
        s.set(top, c, Cell{kHorizontal, frame});
        s.set(bottom, c, Cell{kHorizontal, frame});
    }
    for (int r = top + 1; r < bottom; ++r) {
        s.set(r, left, Cell{kVertical, frame});
        s.set(r, right, Cell{kVertical, frame});
        for (int c = left + 1; c < right; ++c) s.set(r, c, Cell{' ', inside});
    }
    s.set(top, left, Cell{kTopLeft, frame});
    s.set(top, right, Cell{kTopRight, frame});
    s.set(bottom, left, Cell{kBottomLeft, frame});
    s.set(bottom, right, Cell{kBottomRight, frame});

    if (!title || !*title) return;
    // " title " centred between the corners; a title too long is cut.
    int room = right - left - 1;
    int len = std::min(static_cast<int>(std::strlen(title)), room - 2);
    if (len <= 0) return;
    int col = left + 1 + (room - (len + 2)) / 2;
    s.set(top, col, Cell{' ', title_attr});
    for (int i = 0; i < len; ++i)
        s.set(top, col + 1 + i, Cell{static_cast<uint8_t>(title[i]), title_attr});
    s.set(top, col + 1 + len, Cell{' ', title_attr});
}
}  // namespace

OdWindow *od_window_create(int left, int top, int right, int bottom, const char *title,
                           int frame_attr, int title_attr, int inside_attr, int /*reserved*/) {
    if (!kit_caller_encoder().can_position()) {
        od_control.od_error = ODERR_NOGRAPHICS;
        return nullptr;
    }
    if (left < 1 || top < 1 || right > Screen::kCols || bottom > Screen::kRows || right <= left ||
        bottom <= top) {
        od_control.od_error = ODERR_PARAMETER;
        return nullptr;
    }
    OdWindow *w = new (std::nothrow) OdWindow{left, top, right, bottom, {}, {}};
    if (!w) {
        od_control.od_error = ODERR_NOMEMORY;
        return nullptr;
    }
    w->saved_local = kit.screen.save(left, top, right, bottom);
    w->saved_caller = kit.caller.save(left, top, right, bottom);
    for (Screen *s : {&kit.screen, &kit.caller})
        draw_frame(*s, left, top, right, bottom, title, static_cast<uint8_t>(frame_attr),
                   static_cast<uint8_t>(title_attr), static_cast<uint8_t>(inside_attr));
    kit_redraw_caller(left, top, right, bottom);
    kernel_pass(false);
    return w;
}

void od_window_remove(OdWindow *window) {
    if (!window) return;
    kit.screen.restore(window->left, window->top, window->right, window->bottom,
                       window->saved_local);
    const Screen shown = kit.caller;   // the window, as the caller sees it
    kit.caller.restore(window->left, window->top, window->right, window->bottom,
                       window->saved_caller);
    int left = window->left, top = window->top, right = window->right, bottom = window->bottom;
    delete window;
    // Only what the window covered and differs comes back.
    kit_repaint_caller(shown, left, top, right, bottom);
    kernel_pass(false);
}
