// The line-mode chat for callers whose terminal can neither place the cursor
// nor split the screen: both sides type into one shared stream of lines, and
// a word that would run past the line's end moves to the next line.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "kit/kit.h"
#include "kit/kernel_parts.h"
#include "kit/kit_internal.h"

namespace {

constexpr int kWordMax = 70;      // a word this long no longer moves
constexpr int kLineWidth = 75;    // the 76th character breaks the line
constexpr int kEraseSize = 160;   // backspaces, spaces and a terminator
constexpr int64_t kTickMs = 55;   // one BIOS timer tick

void *(*chat_alloc)(std::size_t) = std::malloc;
void (*chat_release)(void *) = std::free;

// The BIOS timer tick count, from the kit's clock.
int64_t bios_tick() { return kit.clock->now_ms() / kTickMs; }

// The erase buffer, given back however the chat ends (od_exit from inside
// a kit call included, when a test replaces it with a throw).
struct EraseBufferRelease {
    void operator()(char *p) const { chat_release(p); }
};
using EraseBuffer = std::unique_ptr<char, EraseBufferRelease>;

// The word being typed, shared by both sides, and the column of the line.
// For the chat log the line also keeps what it shows and which side typed
// each character of it (and of the word).
struct LineState {
    char word[kWordMax + 1] = {};
    char word_sides[kWordMax + 1] = {};
    int word_len = 0;
    int column = 0;
    std::string text, sides;

    void clear_word() {
        word_len = 0;
        word[0] = '\0';
    }
    void drop_last() {
        if (word_len > 0) word[--word_len] = '\0';
        if (column > 0) {
            --column;
            text.pop_back();
            sides.pop_back();
        }
    }
    // The line is finished: each side's part of it goes to the chat log,
    // the side that began the line first.
    void finish() {
        if (!sides.empty()) {
            const char first = sides[0];
            log_part(first);
            log_part(static_cast<char>(1 - first));
        }
        text.clear();
        sides.clear();
    }
    void log_part(char side) const {
        std::string part;
        for (size_t i = 0; i < text.size(); ++i)
            if (sides[i] == side) part += text[i];
        kit_chat_log_line(side, part.data(), static_cast<int>(part.size()));
    }
};

// Shows a printable character of side `side` and breaks the line after its
// 76th.
void chat_char(LineState &s, char *erase, unsigned char c, char side) {
    od_putch(c);
    s.text += static_cast<char>(c);
    s.sides += side;

    if (c == ' ') {
        s.clear_word();
    } else if (s.word_len < kWordMax) {
        s.word_sides[s.word_len] = side;
        s.word[s.word_len++] = static_cast<char>(c);
        s.word[s.word_len] = '\0';
    }

    if (s.column < kLineWidth) {
        ++s.column;
        return;
    }

    if (s.word_len > 0 && s.word_len < kWordMax) {
        // Blank the word where it stands (cursor ends where it was), then
        // show it again at the start of the next line.
        std::memset(erase, '\b', s.word_len);
        std::memset(erase + s.word_len, ' ', s.word_len);
        erase[2 * s.word_len] = '\0';
        od_disp_str(erase);
        od_disp_str("\n\r");
        od_disp_str(s.word);
        s.column = s.word_len;
        s.text.resize(s.text.size() - s.word_len);
        s.sides.resize(s.sides.size() - s.word_len);
        s.finish();
        s.text.assign(s.word, s.word_len);
        s.sides.assign(s.word_sides, s.word_len);
    } else {
        od_disp_str("\n\r");
        s.column = 0;
        s.finish();
    }
    s.clear_word();
}

}  // namespace

void kit_set_chat_allocator(void *(*alloc)(std::size_t), void (*release)(void *)) {
    chat_alloc = alloc ? alloc : std::malloc;
    chat_release = release ? release : std::free;
}

void od_chat() {
    EraseBuffer erase(static_cast<char *>(chat_alloc(kEraseSize)));
    if (!erase) {
        od_control.od_error = 1;
        return;
    }

    LineState line;

    od_control.od_chat_active = TRUE;
    sysop_notices_chat_opens();
    const int saved_attrib = od_control.od_cur_attrib;
    od_control.user_wantchat = FALSE;

    // A waiting Escape or chat hot-key may end the chat before it shows
    // anything.
    kernel_pass(true);
    if (!od_control.od_chat_active) return;

    od_set_attrib(od_control.od_chat_colour1);
    if (od_control.od_before_chat) od_disp_str(od_control.od_before_chat);
    kit.sysop_color = 1;
    kit_chat_log_begin();

    while (od_control.od_chat_active) {
        // Pushed forward on every pass, so no minute comes off the caller's
        // time while the chat runs.
        kit.next_minute = kit.clock->now_ms() + 60000;
        const int64_t tick = bios_tick();

        // The key as the byte it is; a key 0 is no character.
        QueuedKey key{};
        const bool got = kit_take_key(key);
        const int c = got ? key.ch : 0;

        // The colour follows the side whose key was queued last, before the
        // key is shown.
        // The side is read once: od_set_attrib runs a kernel pass of its
        // own, which may queue a key of the other side meanwhile.
        if (const char side = kit.sysop_key; side != kit.sysop_color) {
            od_set_attrib(side ? od_control.od_chat_colour1 : od_control.od_chat_colour2);
            kit.sysop_color = side;
        }

        if (c >= 32)
            chat_char(line, erase.get(), static_cast<unsigned char>(c),
                      od_control.od_last_input ? 1 : 0);

        if (c == '\b') {
            od_disp_str("\b \b");
            line.drop_last();
        } else if (c == '\r') {
            od_disp_str("\n\r");
            line.clear_word();
            line.column = 0;
            line.finish();
        } else if (got && c == 0) {
            // An extended key of either side (an arrow and the like) is a 0
            // and its scan code, no character: the scan code goes too. A 0
            // alone (a NUL from the caller) is dropped as well; either way
            // the chat goes straight on.
            kit_drop_scan_code();
        } else if (!got) {
            // Idle: block until a key comes or the kernel has work due (a
            // minute of the caller's time, the inactivity limit). Waking every tick instead would
            // cost more CPU than an idle door may use, and a key still
            // shows at once because the wait ends when it arrives. A pass
            // that has just ended the chat (the sysop's Escape) waits for
            // nothing.
            if (od_control.od_chat_active) kernel_wait(-1);
        } else if (bios_tick() != tick) {
            // A stream of ignored keys still yields once per tick.
            giveup_slice();
        }
    }

    kit_chat_log_end();
    od_set_attrib(od_control.od_chat_colour1);
    if (od_control.od_after_chat) od_disp_str(od_control.od_after_chat);
    od_set_attrib(saved_attrib);
}
