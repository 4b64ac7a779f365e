// EXITINFO.BBS: the RemoteAccess/QuickBBS session record, binary, and the
// one drop file a BBS reads back. The layout follows from the size.
#include <algorithm>
#include <cstdint>

#include "kit/dropfile/fields.h"
#include "kit/dropfile/formats.h"

namespace dropfile {

namespace {

constexpr std::size_t kRaSize = 2363;        // RemoteAccess 2.x, EleBBS, ProBoard
constexpr std::size_t kQbbs290Size = 903;    // QuickBBS 2.9x, Synchronet 3.20+
constexpr std::size_t kSbbsOldSize = 702;    // Synchronet up to 3.19
constexpr std::size_t kQbbs275Size = 644;    // QuickBBS 2.75

constexpr std::size_t kName = 241;           // String[35], in every layout
constexpr std::size_t kLocation = 277;       // String[25], in every layout

// Offsets of the fields the door uses; 0 = not in this layout.
struct Layout {
    std::size_t baud = 0;
    std::size_t handle = 0;          // String[35]
    std::size_t attribute = 0;       // Byte
    std::size_t attribute2 = 0;      // Byte (AVATAR bit 1)
    std::size_t security = 0;        // Word
    std::size_t elapsed = 0;         // Integer, minutes used today
    std::size_t screen_length = 0;   // Word/Integer
    std::size_t time_limit = 0;
    bool time_limit_signed = false;
    std::size_t user_record = 0;     // Integer, 0-based
    std::size_t want_chat = 0;       // Boolean
    std::size_t does_avt = 0;        // Boolean
    std::size_t rip = 0;             // Boolean
    std::size_t ansi_capable = 0;    // Boolean
};

std::optional<Layout> layout_for(std::size_t size) {
    Layout l;
    l.baud = 0;
    if (size == kRaSize) {
        l.handle = 507;
        l.attribute = 675;
        l.attribute2 = 676;
        l.security = 691;
        l.elapsed = 721;
        l.screen_length = 723;
        l.time_limit = 1293;
        l.user_record = 1299;
        l.want_chat = 1317;
        l.does_avt = 2275;
        l.rip = 2276;
        return l;
    }
    if (size == kQbbs290Size || size == kSbbsOldSize || size == kQbbs275Size) {
        l.attribute = 360;
        l.security = 373;
        l.elapsed = 387;
        l.screen_length = 389;
        l.time_limit = 435;
        l.time_limit_signed = true;
        l.user_record = 445;
        l.want_chat = 453;
        if (size >= kSbbsOldSize) l.ansi_capable = 701;
        if (size >= kQbbs290Size) l.rip = 703;
        return l;
    }
    return std::nullopt;
}

unsigned word_at(std::string_view b, std::size_t off) {
    return static_cast<unsigned char>(b[off]) | (static_cast<unsigned char>(b[off + 1]) << 8);
}
int integer_at(std::string_view b, std::size_t off) { return int16_t(word_at(b, off)); }
void put_word(std::string &b, std::size_t off, unsigned v) {
    b[off] = char(v & 0xff);
    b[off + 1] = char((v >> 8) & 0xff);
}
// A Turbo Pascal String[n]: length byte, then room for n bytes.
std::string pascal_at(std::string_view b, std::size_t off, std::size_t room) {
    std::size_t len = std::min<std::size_t>(static_cast<unsigned char>(b[off]), room);
    return clean_text(b.substr(off + 1, len));
}
bool flag_at(std::string_view b, std::size_t off) { return off && b[off] != 0; }

}  // namespace

void read_exitinfo(std::string_view b, DropRecord &r) {
    if (b.size() < kLocation + 26) return;
    r.name = pascal_at(b, kName, 35);
    r.location = pascal_at(b, kLocation, 25);
    auto l = layout_for(b.size());
    if (!l) return;
    unsigned baud = word_at(b, l->baud);
    r.says_local = baud == 0;
    if (baud) r.rate = baud;
    if (l->handle) r.handle = pascal_at(b, l->handle, 35);
    uint8_t attr = static_cast<uint8_t>(b[l->attribute]);
    r.attribute = attr;
    r.ansi = (attr & 0x08) || flag_at(b, l->ansi_capable);
    r.avatar = (l->attribute2 && (b[l->attribute2] & 0x02)) || flag_at(b, l->does_avt);
    r.rip = flag_at(b, l->rip);
    r.security = int(word_at(b, l->security));
    r.screen_length = sane_screen_length(integer_at(b, l->screen_length));
    int limit = l->time_limit_signed ? integer_at(b, l->time_limit) : int(word_at(b, l->time_limit));
    r.minutes = minutes_field(limit);
    if (int rec = integer_at(b, l->user_record); rec >= 0) r.user_num = uint32_t(rec) + 1;
    r.wantchat = flag_at(b, l->want_chat);
}

bool write_exitinfo(std::string &b, const TimeUpdate &u) {
    auto l = layout_for(b.size());
    if (!l) return false;
    std::string before = b;
    // The RA family takes the caller's time from Elapsed when the file was
    // rewritten: move the door's minutes from the limit to Elapsed, so the
    // two stay consistent and the door time is neither lost nor free.
    int elapsed = std::clamp(integer_at(b, l->elapsed) + u.spent, 0, 32767);
    put_word(b, l->elapsed, unsigned(elapsed));
    if (l->time_limit_signed) {
        int limit = std::clamp(integer_at(b, l->time_limit) - u.spent, 0, 32767);
        put_word(b, l->time_limit, unsigned(limit));
    } else {
        int limit = std::clamp(int(word_at(b, l->time_limit)) - u.spent, 0, 65535);
        put_word(b, l->time_limit, unsigned(limit));
    }
    if (u.security) put_word(b, l->security, unsigned(std::clamp(*u.security, 0, 65535)));
    return b != before;
}

}  // namespace dropfile
