// The sysop's status line on rows 24 and 25 of the local screen, a layer of
// its own over the door's output. The caller never sees it. F1..F10 choose a
// page: F1 the main page, drawn in the layout of the chosen personality, F2
// the caller, F3 the system and limits, F9 the help rows, F10 none; F4 to F8
// show the main page.
//
// Each page is also made in one row, for a sysop's terminal of 24 rows,
// which shows that row in place of rows 24 and 25 (kit.status_row). It keeps
// what matters most: the caller, the time left, the node, the flags and the
// kernel's warning; what has no room is left out, the caller's name cut last.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kit/control.h"
#include "kit/kernel_parts.h"
#include "kit/kernel_notice.h"
#include "kit/kit_internal.h"
#include "kit/kit_screens.h"
#include "kit/options.h"

namespace {
struct Rows {
    std::string top, bottom;
    uint8_t attr = 0x70;
};

std::string line_rate() {
    if (!kit.line || od_control.baud == 0) return "Local";
    return std::to_string(od_control.baud) + " bps";
}

std::string node() { return std::to_string(od_control.od_node); }
std::string name() { return od_control.user_name; }
std::string location() { return od_control.user_location; }

// The caller's name, and his location after `between` when the drop file
// gives one: a caller without a location is shown by his name alone, never
// as "Jane Caller of".
std::string name_at(const std::string &between, const std::string &after = "") {
    std::string where = location();
    if (where.find_first_not_of(' ') == std::string::npos) return name();
    return name() + between + where + after;
}
std::string minutes() { return std::to_string(od_control.user_timelimit); }

// Short flags that matter to the sysop at a glance.
std::string flags() {
    std::string f;
    if (kit.keyboard_off) f += " [Keyboard off]";
    if (od_control.od_chat_active) f += " [Chat]";
    if (od_control.user_wantchat) f += " [Wants chat]";
    return f;
}

// Left text and right text in one 80-column row.
std::string spread(const std::string &left, const std::string &right) {
    std::string row = left;
    if (row.size() + right.size() < 80) row.append(80 - row.size() - right.size(), ' ');
    else row += ' ';
    row += right;
    return row;
}

// The first of `variants` (most to least complete) that fits in 80
// columns, else the last one cut to 80.
std::string fitted(const std::vector<std::string> &variants) {
    for (const std::string &v : variants)
        if (v.size() <= static_cast<size_t>(Screen::kCols)) return v;
    return variants.back().substr(0, Screen::kCols);
}

std::string trimmed(const char *text) {
    std::string t = text ? text : "";
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
}

struct OneRow {
    std::string text;
    uint8_t attr = 0x70;
};

// The main page in one row, in the words and colours of the personality.
OneRow main_row() {
    const std::string m = minutes(), n = node(), f = flags(), rate = line_rate();
    switch (current_personality()) {
    case Personality::Standard:
        return {fitted({spread(" " + name_at(" of ") + "   Time left: " + m + " min   Node " + n +
                                   "   " + rate + f,
                               "F9 help "),
                        " " + name_at(" of ") + "  Time left: " + m + " min  Node " + n + f,
                        " " + name() + "  Time left: " + m + " min  Node " + n + f,
                        " Time left: " + m + " min  Node " + n + f + "  " + name()}),
                0x70};
    case Personality::RemoteAccess:
        return {fitted({" " + name_at("  (", ")") + "  Time: " + m + "  Node: " + n + "  Baud: " +
                            rate + f,
                        " " + name() + "  Time: " + m + "  Node: " + n + f,
                        " Time: " + m + "  Node: " + n + f + "  " + name()}),
                0x1F};
    case Personality::Wildcat:
        return {fitted({" " + name_at(" / ") + " | Time left " + m + " | Node " + n + " | " + rate + f,
                        " " + name() + " | Time left " + m + " | Node " + n + f,
                        " Time left " + m + " | Node " + n + f + " | " + name()}),
                0x30};
    case Personality::PcBoard:
        return {fitted({" (" + n + ") " + name_at(" - ") + "   Time: " + m + "   Speed: " + rate + f,
                        " (" + n + ") " + name() + "   Time: " + m + f,
                        " (" + n + ") Time: " + m + f + "  " + name()}),
                0x47};
    }
    return {};
}

Rows main_page() {
    Rows r;
    switch (current_personality()) {
    case Personality::Standard:
        r.top = spread(" " + name_at(" of "), "Node " + node() + " ");
        r.bottom = spread(" Time left: " + minutes() + " min   Line: " + line_rate() + flags(),
                          "F9 help ");
        r.attr = 0x70;
        break;
    case Personality::RemoteAccess:
        r.top = spread(" " + name_at("  (", ")"),
                       "Time: " + minutes() + "  Node: " + node() + " ");
        r.bottom = " Baud: " + line_rate() + flags() +
                   "   ALT: H=Hang up  L=Lock out  J=Shell  K=Keyboard  D=Drop";
        r.attr = 0x1F;
        break;
    case Personality::Wildcat:
        r.top = " " + name_at(" / ");
        r.bottom = " Time left " + minutes() + " | Node " + node() + " | " + line_rate() + flags();
        r.attr = 0x30;
        break;
    case Personality::PcBoard:
        r.top = " (" + node() + ") " + name_at(" - ");
        r.bottom = " Time: " + minutes() + "   Speed: " + line_rate() + flags();
        r.attr = 0x47;
        break;
    }
    return r;
}

// The caller's screen as the drop file gives it; in local mode the sysop
// is the caller, and his screen is the console's 25 rows.
std::string screen_lines() {
    if (od_control.od_force_local || !kit.line)
        return std::to_string(Screen::kRows) + " lines (the console)";
    return std::to_string(od_control.user_screen_length) + " lines";
}

const char *info_name() {
    switch (od_control.od_info_type) {
    case INFO_DORINFO: return "DORINFO";
    case INFO_EXITINFO: return "EXITINFO";
    case INFO_DOORSYS: return "DOOR.SYS";
    case INFO_SFDOORS: return "SFDOORS.DAT";
    case INFO_CALLINFO: return "CALLINFO.BBS";
    case INFO_CHAINTXT: return "CHAIN.TXT";
    case INFO_DOOR32: return "DOOR32.SYS";
    case INFO_CUSTOM: return "custom";
    default: return "none";
    }
}

Rows page(int n) {
    Rows r;
    switch (n) {
    case 1:  // caller details
        r.top = " Handle: " + std::string(od_control.user_handle) +
                "   Security: " + std::to_string(od_control.user_security);
        r.bottom = std::string(" Terminal: ") +
                   (od_control.user_rip ? "RIP " : "") +
                   (od_control.user_avatar ? "AVATAR" : od_control.user_ansi ? "ANSI" : "plain") +
                   " " + kit_caller_charset_text() + "   Screen: " + screen_lines();
        break;
    case 2:  // system and limits
        r.top = " Sysop: " + std::string(od_control.sysop_name) + "   System: " +
                od_control.system_name;
        r.bottom = std::string(" Drop file: ") + info_name() + "   Inactivity: " +
                   std::to_string(od_control.od_inactivity) + " s   Time taken by the door limit: " +
                   std::to_string(od_control.od_maxtime_deduction) + " min";
        break;
    case 8:  // help
        r.top = od_control.od_help_text
                    ? od_control.od_help_text
                    : " Alt: [H]angup [L]ockout [J]Shell [K]eyboard-Off [D]rop to BBS";
        r.bottom = od_control.od_help_text2 ? od_control.od_help_text2
                                            : " Up/Down: one minute more/less   F1..F10: status line";
        break;
    case 9:  // off
        r.attr = 0x07;
        break;
    default:  // F1, and F4 to F8, which have no page of their own
        return main_page();
    }
    return r;
}

// Page `n` in one row; the main page for the pages without one of their own.
OneRow one_row(int n) {
    switch (n) {
    case 1: {
        const Rows r = page(1);
        const std::string handle = od_control.user_handle;
        const std::string terminal = std::string(od_control.user_rip      ? "RIP"
                                                 : od_control.user_avatar ? "AVATAR"
                                                 : od_control.user_ansi   ? "ANSI"
                                                                          : "plain") +
                                     (kit_caller_utf8() ? " UTF-8" : " CP437");
        return {fitted({r.top + "  " + r.bottom.substr(1),
                        " Handle: " + handle + "  Security: " + std::to_string(od_control.user_security) +
                            "  " + terminal + "  " + screen_lines(),
                        " Security: " + std::to_string(od_control.user_security) + "  " + terminal +
                            "  Handle: " + handle}),
                r.attr};
    }
    case 2: {
        const std::string inactivity = std::to_string(od_control.od_inactivity) + " s";
        const std::string limit = std::to_string(od_control.od_maxtime_deduction) + " min";
        const std::string who = std::string(od_control.sysop_name) + " at " + od_control.system_name;
        const std::string limits = std::string(" Drop file: ") + info_name() +
                                   "  Inactivity: " + inactivity + "  Limit: " + limit;
        return {fitted({" " + who + " " + limits, limits + "  " + who}), 0x70};
    }
    case 8: {
        const Rows r = page(8);
        // The keys first: the second row is the door's to fill.
        const std::string keys = trimmed(r.top.c_str()), more = trimmed(r.bottom.c_str());
        const size_t text = more.find_first_not_of(' ');
        if (text == std::string::npos) return {keys, r.attr};
        return {fitted({keys + "   " + more.substr(text), keys}), r.attr};
    }
    case 9:
        return {"", 0x07};
    default:
        return main_row();
    }
}

void draw_row(Screen &s, int row, const std::string &text, uint8_t attr) {
    for (int col = 1; col <= Screen::kCols; ++col) {
        uint8_t ch = col <= static_cast<int>(text.size()) ? static_cast<uint8_t>(text[col - 1]) : ' ';
        if (ch < 32) ch = ' ';
        Cell c{ch, attr};
        if (s.at(row, col) != c) s.set(row, col, c);
    }
}
void draw_row(int row, const std::string &text, uint8_t attr) { draw_row(kit.status, row, text, attr); }
}  // namespace

bool personality_from_name(const char *name, Personality &out) {
    if (!name) return false;
    struct Entry {
        const char *name;
        Personality p;
    } const table[] = {{"STANDARD", Personality::Standard},
                       {"REMOTEACCESS", Personality::RemoteAccess},
                       {"WILDCAT", Personality::Wildcat},
                       {"PCBOARD", Personality::PcBoard}};
    for (const Entry &e : table)
        if (iequals(name, e.name)) {
            out = e.p;
            return true;
        }
    return false;
}

Personality current_personality() {
    Personality p = Personality::Standard;
    personality_from_name(kit.personality.c_str(), p);
    return p;
}

namespace {
std::string_view text_or_empty(const char *s) { return s ? std::string_view(s) : std::string_view(); }

bool inputs_unchanged(const StatusInputs &last) {
    return last.drawn_version == kit.status.version() &&
           last.row_version == kit.status_row.version() && last.page == kit.status_page &&
           last.keyboard_off == kit.keyboard_off && last.notice_up == kit.notice.up &&
           last.line == (kit.line != nullptr) &&
           std::memcmp(last.control, &od_control, sizeof last.control) == 0 &&
           last.notice_text == (kit.notice.up ? std::string_view(kit.notice.text) : std::string_view()) &&
           last.personality == kit.personality && last.help == text_or_empty(od_control.od_help_text) &&
           last.help2 == text_or_empty(od_control.od_help_text2);
}

void keep_inputs(StatusInputs &in) {
    std::memcpy(in.control, &od_control, sizeof in.control);
    in.page = kit.status_page;
    in.keyboard_off = kit.keyboard_off;
    in.notice_up = kit.notice.up;
    in.line = kit.line != nullptr;
    in.notice_text = kit.notice.up ? kit.notice.text : std::string();
    in.personality = kit.personality;
    in.help = text_or_empty(od_control.od_help_text);
    in.help2 = text_or_empty(od_control.od_help_text2);
    in.drawn_version = kit.status.version();
    in.row_version = kit.status_row.version();
}
}  // namespace

void status_draw() {
    if (sysop_notice_showing()) return;
    if (kit.status_drawn && inputs_unchanged(*kit.status_drawn)) return;
    int n = kit.status_page;
    if (n < 0 || n > 9) n = 0;
    Rows r = page(n);
    // The kernel's warning shows in place of the first row while it is up,
    // and in place of the one row.
    if (kit.notice.up)
        draw_row(24, " " + kit.notice.text, kNoticeColour);
    else
        draw_row(24, r.top, r.attr);
    draw_row(25, r.bottom, r.attr);
    const OneRow one = kit.notice.up ? OneRow{" " + kit.notice.text, kNoticeColour} : one_row(n);
    draw_row(kit.status_row, kStatusRow, one.text, one.attr);
    if (!kit.status_drawn) kit.status_drawn.emplace();
    keep_inputs(*kit.status_drawn);
}
