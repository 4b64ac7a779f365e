// The configuration reader: reads the door's configuration file line by
// line, sets the kit's options, hands keywords it does not know to the
// door's callback, runs the rest of start-up and then applies the settings
// that must win over the drop file and the kit's defaults.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "kit/config/colour.h"
#include "kit/config/config.h"
#include "kit/init.h"
#include "kit/kernel_parts.h"
#include "kit/line/charset.h"
#include "kit/startup_report.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "kit/options.h"
#include "pc/pc.h"

// The position of a word fixes its meaning; the reader's switch below
// follows this order.
const char *const default_config_text[47] = {
    "Node",
    "BBSDir",
    "DoorDir",
    "LogFileName",
    "DisableLogging",
    "SundayPagingHours",
    "MondayPagingHours",
    "TuesdayPagingHours",
    "WednesdayPagingHours",
    "ThursdayPagingHours",
    "FridayPagingHours",
    "SaturdayPagingHours",
    "MaximumDoorTime",
    "SysopName",
    "SystemName",
    "SwappingDisable",
    "SwappingDir",
    "SwappingNoEMS",
    "LockedBPS",
    "SerialPort",
    "CustomFileName",
    "CustomFileLine",
    "InactivityTimeout",
    "PageDuration",
    "ChatUserColour",
    "ChatSysopColour",
    "FileListTitleColour",
    "FileListNameColour",
    "FileListSizeColour",
    "FileListDescriptionColour",
    "FileListOfflineColour",
    "Personality",
    "NoFossil",
    "PortAddress",
    "PortIRQ",
    "ReceiveBuffer",
    "TransmitBuffer",
    "PagePromptColour",
    "LocalMode",
    "PopupMenuTitleColour",
    "PopupMenuBorderColour",
    "PopupMenuTextColour",
    "PopupMenuKeyColour",
    "PopupMenuHighlightColour",
    "PopupMenuHighKeyColour",
    "NoFIFO",
    "FIFOTriggerSize",
};

// Copied entry by entry into od_cfg_lines by fill_config_tables, so each word keeps its index
// there. Reordering the list changes which index a word stands at.
const char *const default_config_lines[25] = {
    "Ignore",        "ComPort",       "FossilPort",     "ModemBPS",      "LocalMode",
    "UserName",      "UserFirstName", "UserLastName",   "Alias",         "HoursLeft",
    "MinutesLeft",   "SecondsLeft",   "ANSI",           "AVATAR",        "PagePausing",
    "ScreenLength",  "ScreenClearing", "Security",      "City",          "Node",
    "SysopName",     "SysopFirstName", "SysopLastName", "SystemName",    "RIP",
};

// The index is the meaning: 0 to 7 are the PC colour numbers, 8 and 9 are second names that
// colour_description folds onto 6 and 7 by taking off 2, and 10 and 11 set the bright and flashing
// bits. The words must be in capitals, since a description is upper-cased before it is compared.
const char *const default_config_colours[12] = {
    "BLACK", "BLUE", "GREEN",  "CYAN", "RED",    "MAGENTA",
    "YELLOW", "WHITE", "BROWN", "GREY", "BRIGHT", "FLASHING",
};

namespace {

// Each value is the index of its word in od_cfg_text, and handle_line passes the index of the
// matching word straight to the two switches. A new keyword therefore goes to the same position
// here and in default_config_text.
enum Keyword {
    KW_NODE,
    KW_BBS_DIR,
    KW_DOOR_DIR,
    KW_LOG_FILE_NAME,
    KW_DISABLE_LOGGING,
    KW_SUNDAY_PAGING_HOURS,  // Monday to Saturday follow in order
    // Sunday is 5, so Saturday is 11 and the next name continues with 12, the position of
    // "MaximumDoorTime" in the table.
    KW_SATURDAY_PAGING_HOURS = KW_SUNDAY_PAGING_HOURS + 6,
    KW_MAXIMUM_DOOR_TIME,
    KW_SYSOP_NAME,
    KW_SYSTEM_NAME,
    KW_SWAPPING_DISABLE,
    KW_SWAPPING_DIR,
    KW_SWAPPING_NO_EMS,
    KW_LOCKED_BPS,
    KW_SERIAL_PORT,
    KW_CUSTOM_FILE_NAME,
    KW_CUSTOM_FILE_LINE,
    KW_INACTIVITY_TIMEOUT,
    KW_PAGE_DURATION,
    KW_CHAT_USER_COLOUR,
    KW_CHAT_SYSOP_COLOUR,
    KW_FILE_LIST_TITLE_COLOUR,
    KW_FILE_LIST_NAME_COLOUR,
    KW_FILE_LIST_SIZE_COLOUR,
    KW_FILE_LIST_DESCRIPTION_COLOUR,
    KW_FILE_LIST_OFFLINE_COLOUR,
    KW_PERSONALITY,
    KW_NO_FOSSIL,
    KW_PORT_ADDRESS,
    KW_PORT_IRQ,
    KW_RECEIVE_BUFFER,
    KW_TRANSMIT_BUFFER,
    KW_PAGE_PROMPT_COLOUR,
    KW_LOCAL_MODE,
    KW_POPUP_MENU_TITLE_COLOUR,
    KW_POPUP_MENU_BORDER_COLOUR,
    KW_POPUP_MENU_TEXT_COLOUR,
    KW_POPUP_MENU_KEY_COLOUR,
    KW_POPUP_MENU_HIGHLIGHT_COLOUR,
    KW_POPUP_MENU_HIGH_KEY_COLOUR,
    KW_NO_FIFO,
    KW_FIFO_TRIGGER_SIZE,
    KW_COUNT
};
// This catches a missing or extra entry, but not two entries in a different order.
static_assert(KW_COUNT == OD_CFG_KEYWORDS, "one keyword per table entry");

// A longer line is not dropped: read_file gets it in pieces of this length and handles each piece
// as a line.
constexpr size_t kLineMax = 256;     // characters of a configuration line
constexpr size_t kKeywordMax = 32;   // characters of a keyword that count

// Settings that start-up could overwrite wait here until apply_held_back. This name and the other
// references below are bound to members of kit.config, so config_reset clears what they refer to
// and they stay valid.
ConfigHeldBack &held = kit.config.held;

// The numbers get_next_time read last.
int16_t (&gt_val)[3] = kit.config.gt_val;
// How many fields the last get_next_time found, 0 to 3. Zero tells "no time here" apart from a
// time of 0:00.
int &gt_num_vals = kit.config.gt_num_vals;

// Null means kit_startup_rest. It lives outside kit.config, so config_reset leaves it as it is.
void (*startup_rest)() = nullptr;

// Space and tab alone. Line ends are not blanks here; handle_line cuts them off first.
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// ASCII letters only, whatever the locale, and defined for negative char values too, which the
// ctype functions are not.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void upper_in_place(char *s) {
    for (; *s; ++s) *s = upper(*s);
}

template <size_t N, size_t M>
void upper_table(char (&table)[N][M]) {
    for (auto &entry : table) {
        // The program may have filled the table itself, so the last byte is forced to zero before
        // the loop in upper_in_place relies on finding an end. An entry that fills all M bytes
        // loses its last character.
        entry[M - 1] = '\0';
        upper_in_place(entry);
    }
}

// Where the reader is, for the text of warnings. The path is still needed after the file is
// closed, when change_to_door_dir reports a bad DoorDir.
std::string &reading_path = kit.config.reading_path;
int &reading_line = kit.config.reading_line;

// A value or keyword as a warning shows it: control and non-ASCII bytes as
// \xNN, cut to 40 characters.
std::string shown(const char *text, size_t max = 40) {
    std::string out;
    size_t n = 0;
    // Read as unsigned char so that a byte such as 0xE9 compares as 233 and prints as \xE9, not as
    // a negative number.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p, ++n) {
        // The limit counts bytes of the input, not of the output: 40 control bytes become 160
        // characters. A text of exactly max bytes gets no dots, as the loop ends before this test.
        if (n == max) return out + "...";
        if (*p < 32 || *p >= 127) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", *p);
            out += hex;
        } else {
            out += static_cast<char>(*p);
        }
    }
    return out;
}

void line_warning(const std::string &why) {
    startup_warning(reading_path + " line " + std::to_string(reading_line) + ": " + why);
}

// A decimal value: digits alone and within `max`. Anything else is read as
// the reader always reads it, and the sysop is told what that gave.
void check_decimal(const char *keyword, const char *value, uint32_t max) {
    // An empty value is no number either; it is reported and read as 0.
    bool digits_only = *value != '\0';
    for (const char *p = value; *p; ++p)
        if (!is_digit(*p)) digits_only = false;
    uint32_t v = get_config_ulong(value);
    // Repeats the cut that storing the value makes, so that the warning names the number really
    // kept. For a limit of 65535, 70000 is kept as 4464; for 255, 300 is kept as 44.
    uint32_t kept = max == 0xFFFF ? v & 0xFFFFu : max == 0xFF ? v & 0xFFu : v;
    // The length is tested as well as the size because the 32-bit number may already have wrapped:
    // 4294967297 reads as 1, which is below any limit used here. Nine digits cannot wrap.
    if (!digits_only)
        line_warning(std::string(keyword) + " \"" + shown(value) + "\" is not a whole number; read as " +
                     std::to_string(kept));
    else if (std::strlen(value) > 9 || v > max)
        line_warning(std::string(keyword) + " " + shown(value) + " is more than " + std::to_string(max) +
                     "; read as " + std::to_string(kept));
}

// The cycle count is kept in a signed byte: 128 to 255 ring no cycle at
// all, which no sysop who wrote them wants.
void check_page_duration(const char *keyword, const char *value) {
    check_decimal(keyword, value, 0xFF);
    // Judged after the cut to a byte: 200 stays 200 and is reported here, while 300 becomes 44,
    // which rings, so only the warning from check_decimal appears.
    uint32_t cycles = get_config_ulong(value) & 0xFFu;
    if (cycles > 127)
        line_warning(std::string(keyword) + " rings at most 127 cycles; " + std::to_string(cycles) +
                     " rings none");
}

int16_t read_minutes(const char *&pos);

// Two times of day, such as 9:00 17:30.
void check_paging_hours(const char *keyword, const char *value) {
    const char *pos = value;
    bool ok = true;
    // The strict pass. Each time needs one or two fields, so "9" and "9:00" pass and "9:00:30"
    // does not, and a blank must follow the first time. Hour 24 is let through because "24:00
    // 24:00" is how a day without paging is written.
    for (int t = 0; t < 2 && ok; ++t) {
        pos = get_next_time(pos);
        ok = gt_num_vals >= 1 && gt_num_vals <= 2 && gt_val[0] <= 24 && gt_val[1] <= 59 &&
             (t == 1 || is_blank(*pos));
    }
    while (is_blank(*pos)) ++pos;
    // Text left over after two good times, as in "9:00 17:30 x", is reported too.
    if (ok && *pos == '\0') return;
    pos = value;
    // The second pass reads the value just as apply_keyword will, to show what is taken. "9-17"
    // gives 9:00 and then, as the reader stops at the dash, 0:00. The start must come first, since
    // each call moves pos.
    int16_t start = read_minutes(pos), end = read_minutes(pos);
    char times[32];
    std::snprintf(times, sizeof times, "%d:%02d to %d:%02d", start / 60, start % 60, end / 60, end % 60);
    line_warning(std::string(keyword) + " \"" + shown(value) +
                 "\" is not two times such as 9:00 17:30; read as " + times);
}

void check_colour(const char *keyword, const char *value) {
    // Names the first unknown word only. The reader skips such a word and goes on, so "purple
    // bright green" is reported and still gives 0x0A, bright green on black.
    std::string word = colour_unknown_word(value);
    if (!word.empty())
        line_warning(std::string(keyword) + ": \"" + shown(word.c_str()) + "\" is no colour word");
    else if (!*value)
        line_warning(std::string(keyword) + " without a colour gives grey on black");
}

// What the sysop wrote, checked before it is taken: a warning for each value
// that the reader takes in a way the sysop may not expect.
void check_value(int index, const char *value) {
    // Taken from the default table for its mixed-case spelling; the table that was matched has
    // been put in capitals by upper_table.
    const char *keyword = default_config_text[index];
    if (index >= KW_SUNDAY_PAGING_HOURS && index <= KW_SATURDAY_PAGING_HOURS) {
        check_paging_hours(keyword, value);
        return;
    }
    switch (index) {
    case KW_NODE:
    case KW_MAXIMUM_DOOR_TIME:
    case KW_RECEIVE_BUFFER:
    case KW_TRANSMIT_BUFFER: check_decimal(keyword, value, 0xFFFF); break;
    // The value is held in a signed 16-bit number. 40000 would turn negative there, and
    // apply_held_back passes over anything that is not above zero.
    case KW_INACTIVITY_TIMEOUT: check_decimal(keyword, value, 32767); break;
    // No 32-bit number exceeds this limit, so among values of digits alone it is the length test
    // in check_decimal that reports one.
    case KW_LOCKED_BPS: check_decimal(keyword, value, 0xFFFFFFFFu); break;
    case KW_PAGE_DURATION: check_page_duration(keyword, value); break;
    case KW_SERIAL_PORT:
    case KW_PORT_IRQ:
    case KW_FIFO_TRIGGER_SIZE: check_decimal(keyword, value, 0xFF); break;
    // apply_keyword switches these on without looking at the value, so "NoFIFO no" switches it on
    // as well.
    case KW_DISABLE_LOGGING:
    case KW_SWAPPING_DISABLE:
    case KW_SWAPPING_NO_EMS:
    case KW_NO_FOSSIL:
    case KW_LOCAL_MODE:
    case KW_NO_FIFO:
        if (*value)
            line_warning(std::string(keyword) + " takes no value: it is on whatever follows it (\"" +
                         shown(value) + "\")");
        break;
    case KW_PORT_ADDRESS: {
        // The first character must be a decimal digit because get_config_hex skips everything
        // before one: "F8" would be read as 8. The usual prefix fails as well: "0x3F8" stops at
        // the x and gives 0.
        bool ok = is_digit(*value);
        for (const char *p = value; *p; ++p)
            if (!std::strchr("0123456789abcdefABCDEF", *p)) ok = false;
        if (!ok)
            line_warning(std::string(keyword) + " \"" + shown(value) +
                         "\" is not a hexadecimal address beginning with a digit, such as 3F8");
        break;
    }
    case KW_PERSONALITY: {
        // Needed only to receive the result of the lookup. apply_keyword stores the name itself.
        Personality p;
        if (*value && !personality_from_name(value, p))
            line_warning(std::string(keyword) + " \"" + shown(value) +
                         "\" is none of STANDARD, REMOTEACCESS, WILDCAT and PCBOARD; the standard one is used");
        break;
    }
    case KW_CHAT_USER_COLOUR:
    case KW_CHAT_SYSOP_COLOUR:
    case KW_FILE_LIST_TITLE_COLOUR:
    case KW_FILE_LIST_NAME_COLOUR:
    case KW_FILE_LIST_SIZE_COLOUR:
    case KW_FILE_LIST_DESCRIPTION_COLOUR:
    case KW_FILE_LIST_OFFLINE_COLOUR:
    case KW_PAGE_PROMPT_COLOUR:
    case KW_POPUP_MENU_TITLE_COLOUR:
    case KW_POPUP_MENU_BORDER_COLOUR:
    case KW_POPUP_MENU_TEXT_COLOUR:
    case KW_POPUP_MENU_KEY_COLOUR:
    case KW_POPUP_MENU_HIGHLIGHT_COLOUR:
    case KW_POPUP_MENU_HIGH_KEY_COLOUR: check_colour(keyword, value); break;
    default: break;
    }
}

// The weekday (0 Sunday) of the moment the reader starts: from the kit's
// clock when one is wired (tests give a fake one), else the local time.
int today_weekday() {
    Clock *clock = pc.clock ? pc.clock : kit.clock.get();
    if (clock) return clock->time_of_day().weekday;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // If the local time cannot be had the day counts as Sunday.
    if (!localtime_r(&now, &local)) return 0;
    return local.tm_wday;
}

// The directory of the running program ("" when it cannot be told).
std::string program_dir() {
    char buf[PATH_MAX];
    // readlink writes no terminating zero, so the path is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string path(buf, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

// The name as given (a path that does not exist here falls back to its bare
// file name in the current directory); a bare name is then also looked for
// beside the program, where a BBS that starts the door in another
// directory finds the file the sysop put next to it. Each name looked at
// goes into the report; a directory is no file.
FILE *open_config_file() {
    const char *name = od_control.od_config_filename ? od_control.od_config_filename : "door.cfg";
    auto attempt = [](const std::string &path) -> FILE * {
        if (path.empty()) return nullptr;
        StartupReport &r = startup_report;
        // Recorded before the open, so a report of a missing file can list each name that was
        // looked at.
        r.config_tried.push_back(path);
        FILE *f = open_text_file(path);
        if (f) {
            char cwd[PATH_MAX];
            // Made absolute now, because a DoorDir line may change the current directory later and
            // the path is still shown in warnings and in the report. If the current directory
            // cannot be read, the name stays as it was given.
            r.config_path = path[0] != '/' && getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
        }
        return f;
    };
    if (FILE *f = attempt(kit_path_from_dos(name))) return f;
    // What follows the last separator, with the DOS ones counted too. For "C:\BBS\MY.CFG" the
    // first attempt is "/BBS/MY.CFG" and the second "MY.CFG" in the current directory.
    const char *bare = nullptr;
    for (const char *p = name; *p; ++p)
        if (*p == '\\' || *p == ':' || *p == '/') bare = p + 1;
    // A name that had a directory part ends here and is not looked for beside the program. If it
    // ended in a separator, bare is empty and attempt returns null without recording it.
    if (bare) return attempt(bare);
    std::string beside = program_dir();
    if (beside.empty() || !*name) return nullptr;
    return attempt(beside + "/" + name);
}

// Minutes after midnight of the next time in the value; the position moves
// past it.
int16_t read_minutes(const char *&pos) {
    // The result is left in gt_val: 17:30 gives 17 * 60 + 30 = 1050. Where no time is found the
    // fields are zero and so is the result.
    pos = get_next_time(pos);
    return static_cast<int16_t>(gt_val[0] * 60 + gt_val[1]);
}

// Remembers the directory that is current when a DoorDir line is read. n counts the terminating
// zero too.
void save_final_dir() {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return;
    size_t n = std::strlen(buf) + 1;
    // Reuses the buffer of an earlier DoorDir line. On failure realloc leaves the old block alone,
    // so the old text stays valid and owned by kit.config until config_release frees it.
    char *copy = static_cast<char *>(std::realloc(kit.config.final_dir, n < 256 ? 256 : n));
    if (!copy) return;
    std::memcpy(copy, buf, n);
    kit.config.final_dir = copy;
}

void set_door_dir(const char *value) {
    char *dir = held.door_dir;
    copy_cut(dir, sizeof held.door_dir, value, sizeof held.door_dir - 1);
    size_t n = std::strlen(dir);
    // A trailing separator goes, except the one of a root ("C:\", "\").
    if (n > 1 && (dir[n - 1] == '\\' || dir[n - 1] == '/') && dir[n - 2] != ':') dir[n - 1] = '\0';
    // Only noted for now: the change itself waits for change_to_door_dir, so the rest of the file
    // and of start-up still run in the directory the door was started from.
    held.door_dir_set = true;
    save_final_dir();
}

void change_to_door_dir() {
    if (!held.door_dir_set) return;
    // A drive has no meaning here: only the directory part counts, and a
    // bare drive ("C:") changes nothing.
    std::string path = kit_path_from_dos(held.door_dir);
    if (path.empty()) return;
    // A directory that is not there leaves the current one, as any bad
    // configuration value changes nothing; the sysop is told. A dry run
    // only looks.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        startup_warning(reading_path + ": DoorDir " + shown(path.c_str()) +
                        " is no directory; the door stays in the current one");
        return;
    }
    if (startup_report.dry_run) return;
    if (chdir(path.c_str()) != 0)
        startup_warning(reading_path + ": DoorDir " + shown(path.c_str()) + ": " + std::strerror(errno));
}

// The kit's own Linux keywords. A value already given on the command line
// wins over the file.
bool linux_keyword(const char *keyword, const char *value) {
    // The result says whether the keyword belongs to this list, not whether the value was good: a
    // refused value still returns true, or handle_line would offer the keyword to the program's
    // callback. Fields that are filled only while empty keep the first of several lines;
    // ConsoleGroupShell and ChatLog take the last.
    KitOptions &o = kit.options;
    if (iequals(keyword, "SerialDevice")) {
        if (o.serial_device.empty()) o.serial_device = value;
        return true;
    }
    if (iequals(keyword, "Charset")) {
        std::string name = charset_name(value);
        if (name.empty())
            line_warning("Charset \"" + shown(value) + "\" is none of Auto, CP437 and UTF8; Auto is used");
        if (o.charset.empty()) o.charset = name;
        return true;
    }
    if (iequals(keyword, "ConsoleSocket")) {
        if (o.console_socket.empty() && *value) o.console_socket = value;
        return true;
    }
    if (iequals(keyword, "ConsoleGroup")) {
        if (o.console_group.empty()) o.console_group = value;
        return true;
    }
    if (iequals(keyword, "ConsoleGroupShell")) {
        // Only these three words switch it on; an empty or misspelt value leaves the shell off.
        bool yes = iequals(value, "yes") || iequals(value, "on") || iequals(value, "true");
        if (!yes && !iequals(value, "no") && !iequals(value, "off") && !iequals(value, "false"))
            line_warning("ConsoleGroupShell \"" + shown(value) + "\" is neither Yes nor No; No is used");
        o.console_group_shell = yes;
        return true;
    }
    if (iequals(keyword, "Speaker")) {
        static const char *const names[] = {"evdev", "kiocsound", "bell", "none"};
        // Points at the name from the list and not at the value, so "Bell" is stored as "bell".
        // For "auto" it stays null and o.speaker is left empty.
        const char *known = nullptr;
        for (const char *n : names)
            if (iequals(value, n)) known = n;
        // "auto" (and anything else) keeps the first speaker that works.
        if (!known && !iequals(value, "auto"))
            line_warning("Speaker \"" + shown(value) +
                         "\" is none of auto, evdev, kiocsound, bell and none; auto is used");
        if (o.speaker.empty() && known) o.speaker = known;
        return true;
    }
    if (iequals(keyword, "PageNotify")) {
        if (o.page_notify.empty()) o.page_notify = value;
        return true;
    }
    if (iequals(keyword, "ChatLog")) {
        o.chat_log = value;
        return true;
    }
    return false;
}

void set_colour(uint8_t &member, char *value) { member = od_colour_config(value); }

// Acts on a value that check_value has already reported on, so nothing here warns about a cut or
// odd number. Settings that start-up leaves alone go straight to their place; those that the drop
// file or the kit's defaults could replace go to held.
void apply_keyword(int index, char *value, int weekday) {
    OdControl &c = od_control;
    if (index >= KW_SUNDAY_PAGING_HOURS && index <= KW_SATURDAY_PAGING_HOURS) {
        // The lines of the other six days are checked for mistakes but not taken.
        // MondayPagingHours has index 6, and 6 - 5 = 1 is Monday's weekday number.
        if (index - KW_SUNDAY_PAGING_HOURS != weekday) return;
        const char *pos = value;
        held.page_start = read_minutes(pos);
        held.page_end = read_minutes(pos);
        held.paging_set = true;
        return;
    }
    switch (index) {
    case KW_NODE: kit.config.node_number = static_cast<int16_t>(get_config_unsigned(value)); break;
    // The last argument is the longest text kept, here and in the cases below; copy_cut also keeps
    // to the size of the array.
    case KW_BBS_DIR: copy_cut(c.info_path, sizeof c.info_path, value, 59); break;
    case KW_DOOR_DIR: set_door_dir(value); break;
    case KW_LOG_FILE_NAME:
        // A keyword without a name does not leave the log file nameless.
        copy_cut(c.od_logfile_name, sizeof c.od_logfile_name, *value ? value : "DOOR.LOG", 79);
        break;
    case KW_DISABLE_LOGGING: c.od_logfile_disable = 1; break;
    case KW_MAXIMUM_DOOR_TIME: c.od_maxtime = get_config_unsigned(value); break;
    case KW_SYSOP_NAME:
        copy_cut(held.forced_sysop_name, sizeof held.forced_sysop_name, value, 39);
        held.sysop_name_set = true;
        break;
    case KW_SYSTEM_NAME:
        copy_cut(held.forced_system_name, sizeof held.forced_system_name, value, 39);
        held.system_name_set = true;
        break;
    case KW_SWAPPING_DISABLE: c.od_swapping_disable = 1; break;
    case KW_SWAPPING_DIR: copy_cut(c.od_swapping_path, sizeof c.od_swapping_path, value, 79); break;
    case KW_SWAPPING_NO_EMS: c.od_swapping_noems = 1; break;
    case KW_LOCKED_BPS: kit.config.forced_bps = get_config_ulong(value); break;
    case KW_SERIAL_PORT: kit.config.forced_port = static_cast<uint8_t>(get_config_unsigned(value)); break;
    case KW_CUSTOM_FILE_NAME: custom_file_name(value); break;
    case KW_CUSTOM_FILE_LINE: custom_file_line(value); break;
    case KW_INACTIVITY_TIMEOUT:
        held.inactivity = static_cast<int16_t>(get_config_unsigned(value));
        held.inactivity_set = true;
        break;
    case KW_PAGE_DURATION:
        held.page_len = static_cast<uint8_t>(get_config_unsigned(value));
        held.page_len_set = true;
        break;
    // The caller's colour is number 2 and the sysop's number 1, the same way round as the sides of
    // the chat, where side 1 is the sysop.
    case KW_CHAT_USER_COLOUR: set_colour(c.od_chat_colour2, value); break;
    case KW_CHAT_SYSOP_COLOUR: set_colour(c.od_chat_colour1, value); break;
    case KW_FILE_LIST_TITLE_COLOUR: set_colour(c.od_list_title_col, value); break;
    case KW_FILE_LIST_NAME_COLOUR: set_colour(c.od_list_name_col, value); break;
    case KW_FILE_LIST_SIZE_COLOUR: set_colour(c.od_list_size_col, value); break;
    case KW_FILE_LIST_DESCRIPTION_COLOUR: set_colour(c.od_list_comment_col, value); break;
    case KW_FILE_LIST_OFFLINE_COLOUR: set_colour(c.od_list_offline_col, value); break;
    case KW_PERSONALITY:
        copy_cut(kit.config.desired_personality, sizeof kit.config.desired_personality, value, 32);
        c.od_no_fossil = 1;
        break;
    case KW_NO_FOSSIL: c.od_no_fossil = 1; break;
    case KW_PORT_ADDRESS: c.od_com_address = static_cast<uint16_t>(get_config_hex(value)); break;
    case KW_PORT_IRQ: c.od_com_irq = static_cast<uint8_t>(get_config_unsigned(value)); break;
    case KW_RECEIVE_BUFFER: c.od_com_rx_buf = get_config_unsigned(value); break;
    case KW_TRANSMIT_BUFFER: c.od_com_tx_buf = get_config_unsigned(value); break;
    case KW_PAGE_PROMPT_COLOUR: set_colour(c.od_continue_col, value); break;
    case KW_LOCAL_MODE: c.od_force_local = 1; break;
    case KW_POPUP_MENU_TITLE_COLOUR: set_colour(c.od_menu_title_col, value); break;
    case KW_POPUP_MENU_BORDER_COLOUR: set_colour(c.od_menu_border_col, value); break;
    case KW_POPUP_MENU_TEXT_COLOUR: set_colour(c.od_menu_text_col, value); break;
    case KW_POPUP_MENU_KEY_COLOUR: set_colour(c.od_menu_key_col, value); break;
    case KW_POPUP_MENU_HIGHLIGHT_COLOUR: set_colour(c.od_menu_highlight_col, value); break;
    case KW_POPUP_MENU_HIGH_KEY_COLOUR: set_colour(c.od_menu_highkey_col, value); break;
    case KW_NO_FIFO: c.od_com_no_fifo = 1; break;
    case KW_FIFO_TRIGGER_SIZE:
        c.od_com_fifo_trigger = static_cast<uint8_t>(get_config_unsigned(value));
        break;
    default: break;
    }
}

// One line of the file: cut off the comment, split keyword and value, act.
void handle_line(char *line, int weekday, void (*callback)(char *, char *)) {
    // strcspn gives the full length when none of the characters occurs, so the write stays inside
    // the string. A semicolon starts a comment anywhere in the line, so no value can contain one:
    // "Node 2 ; upstairs" leaves "Node 2 ".
    line[std::strcspn(line, "\r\n;")] = '\0';
    char *p = line;
    while (is_blank(*p)) ++p;
    // Blank lines and lines holding just a comment end here.
    if (!*p) return;

    char keyword[kKeywordMax + 1];
    size_t n = 0;
    // Characters past the 32nd are skipped, not stored, so that the value still starts after the
    // whole word. The capitals are needed for the strcmp below, and a callback receives the
    // keyword in this form.
    for (; *p && !is_blank(*p); ++p)
        if (n < kKeywordMax) keyword[n++] = upper(*p);
    keyword[n] = '\0';

    while (is_blank(*p)) ++p;
    char *value = p;
    char *end = value + std::strlen(value);
    while (end > value && is_blank(end[-1])) --end;
    *end = '\0';

    // The table comes first, then the Linux keywords, then the program's callback, so the program
    // cannot take over a word that either list knows. If a program gave two table entries the same
    // word, the lower index wins.
    for (int i = 0; i < KW_COUNT; ++i) {
        if (std::strcmp(keyword, od_control.od_cfg_text[i]) == 0) {
            check_value(i, value);
            apply_keyword(i, value, weekday);
            return;
        }
    }
    if (linux_keyword(keyword, value)) return;
    // The program's callback knows its own keywords and says itself which
    // ones it does not (kit_config_warning).
    if (callback)
        callback(keyword, value);
    else
        line_warning("unknown keyword \"" + shown(keyword) + "\"");
}

void read_file(FILE *file, int weekday, void (*callback)(char *, char *)) {
    char line[kLineMax + 1];
    bool continued = false;   // the last read stopped at the length limit
    while (read_text_line(file, line, kLineMax, false)) {
        // The rest of an overlong line does not count as a new line. A line of 300 characters
        // arrives as 256 and 44 and is counted once. One of exactly 256 leaves its line end
        // unread, and the empty read that follows is not counted either.
        if (!continued) ++reading_line;
        // Measured before handle_line, which writes zeros into the buffer and would make the line
        // look shorter.
        continued = std::strlen(line) == kLineMax;
        handle_line(line, weekday, callback);
    }
}

// Runs after the rest of start-up, so these values replace what the drop file and the defaults put
// there.
void apply_held_back() {
    OdControl &c = od_control;
    // A flag is needed because zero is a real value: a paging time of 0 is midnight.
    if (held.paging_set) {
        c.od_pagestartmin = held.page_start;
        c.od_pageendmin = held.page_end;
    }
    // Zero or a negative number of seconds would end every call at once.
    if (held.inactivity_set && held.inactivity > 0) c.od_inactivity = held.inactivity;
    if (held.sysop_name_set) copy_cut(c.sysop_name, sizeof c.sysop_name, held.forced_sysop_name, 39);
    if (held.system_name_set)
        copy_cut(c.system_name, sizeof c.system_name, held.forced_system_name, 39);
    // The byte is taken as signed here, so 200 becomes -56.
    if (held.page_len_set) c.od_page_len = static_cast<int8_t>(held.page_len);
    // Comes last, once reading and start-up are through with relative names.
    change_to_door_dir();
}

}  // namespace

namespace {
FILE *(*file_opener)(const std::string &path) = nullptr;
}  // namespace

// Passing null brings back the real open. config_reset does not touch this setting.
void config_set_file_opener(FILE *(*open)(const std::string &path)) { file_opener = open; }

FILE *open_text_file(const std::string &path) {
    if (path.empty()) return nullptr;
    // A replaced opener stands in for everything below, the check for a regular file included.
    if (file_opener) return file_opener(path);
    // Opened without blocking and checked before reading: a FIFO would hang
    // the open, and a device such as /dev/zero would never end its lines.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    // Asks about the open descriptor and not the path, so the file that is checked is the one that
    // will be read, even if the name is changed in between.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *f = ::fdopen(fd, "r");
    // When fdopen succeeds the stream owns the descriptor and fclose closes it; when it fails the
    // descriptor still has to be closed here.
    if (!f) ::close(fd);
    return f;
}

// Copies at most max characters and at most size - 1, and terminates the result in each case. size
// must be at least 1, or size - 1 wraps round. A null source gives an empty string, and memmove
// allows the two to overlap.
void copy_cut(char *dest, size_t size, const char *src, size_t max) {
    size_t n = src ? std::strlen(src) : 0;
    if (n > max) n = max;
    if (n > size - 1) n = size - 1;
    if (n) std::memmove(dest, src, n);
    dest[n] = '\0';
}

namespace {
// Both parameters share N, so a table and a default list of different lengths do not compile.
// Entries the program has filled stay as they are, which is also why a second run changes nothing.
template <size_t N, size_t M>
void fill_empty(char (&table)[N][M], const char *const (&defaults)[N]) {
    for (size_t i = 0; i < N; ++i)
        if (table[i][0] == '\0') copy_cut(table[i], M, defaults[i], M - 1);
}
}  // namespace

void fill_config_tables() {
    fill_empty(od_control.od_colour_names, default_config_colours);
    fill_empty(od_control.od_cfg_lines, default_config_lines);
    fill_empty(od_control.od_cfg_text, default_config_text);
}

// Keeps the low 16 bits, as check_decimal reports them.
uint16_t get_config_unsigned(const char *value) {
    return static_cast<uint16_t>(get_config_ulong(value));
}

// Skips to the first digit and stops after the last one in a row, so "COM2" gives 2 and "-5" gives
// 5. Null or a text without digits gives 0.
uint32_t get_config_ulong(const char *value) {
    if (!value) return 0;
    while (*value && !is_digit(*value)) ++value;
    uint32_t v = 0;  // unsigned: a huge number keeps its low bits
    for (; is_digit(*value); ++value) v = v * 10u + static_cast<uint32_t>(*value - '0');
    return v;
}

uint32_t get_config_hex(const char *value) {
    if (!value) return 0;
    while (*value && !is_digit(*value)) ++value;
    uint32_t v = 0;
    // Ends at the first character that is no hexadecimal digit, the terminating zero included.
    // "3F8" goes 3, then 3 * 16 + 15 = 63, then 63 * 16 + 8 = 1016.
    for (;; ++value) {
        char ch = upper(*value);
        if (is_digit(ch))
            v = v * 16u + static_cast<uint32_t>(ch - '0');
        else if (ch >= 'A' && ch <= 'F')
            v = v * 16u + static_cast<uint32_t>(ch - 'A' + 10);
        else
            break;
    }
    return v;
}

bool is_true(const char *value) {
    if (!value) return false;
    while (is_blank(*value)) ++value;
    // Only the first character after the blanks decides, so "Yes" and "yonder" are both true. The
    // test of *value is needed because strchr also finds the terminating zero, which would make an
    // empty value true.
    return *value && std::strchr("1TtYyGg", *value) != nullptr;
}

// Reads up to three fields into gt_val and returns the position after them. Each call overwrites
// the last result, so a caller takes its numbers before calling again. Where no digit follows the
// blanks the position stops moving, so a loop must watch gt_num_vals and not wait for the end of
// the text.
const char *get_next_time(const char *pos) {
    gt_val[0] = gt_val[1] = gt_val[2] = 0;
    gt_num_vals = 0;
    if (!pos) return pos;
    while (is_blank(*pos)) ++pos;
    while (gt_num_vals < 3 && is_digit(*pos)) {
        uint16_t v = 0;
        for (; is_digit(*pos); ++pos) v = static_cast<uint16_t>(v * 10u + static_cast<unsigned>(*pos - '0'));
        gt_val[gt_num_vals++] = static_cast<int16_t>(v);
        // Any of the four separators leads on to another field and is itself consumed. In "17:30
        // x" the colon is passed, 30 becomes the second field, and the blank ends the time with
        // pos resting on it.
        if (*pos != ':' && *pos != '.' && *pos != ',' && *pos != ';') break;
        ++pos;
    }
    return pos;
}

// Works in place: "RED FOX\n" becomes "Red Fox". Only a space starts a new word, so "NORTH-WEST"
// becomes "North-west".
void toname(char *name) {
    if (!name) return;
    size_t n = std::strlen(name);
    if (n && name[n - 1] == '\n') name[--n] = '\0';
    for (size_t i = 0; i < n; ++i) name[i] = lower(name[i]);
    for (size_t i = 0; i < n; ++i)
        if (i == 0 || name[i - 1] == ' ') name[i] = upper(name[i]);
}

// Joins text only: the path need not exist, and ".." and links are left in it. If the current
// directory cannot be read the relative path comes back unchanged.
std::string kit_absolute_path(const std::string &path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return path;
    std::string dir = cwd;
    // In the root directory cwd already ends in a slash, and a second one is avoided.
    return dir.back() == '/' ? dir + path : dir + "/" + path;
}

std::string kit_path_from_dos(const char *path) {
    if (!path) return {};
    const char *p = path;
    // The drive letter is dropped without a trace: "C:\BBS\DOOR" becomes "/BBS/DOOR", "C:DOOR"
    // becomes the relative "DOOR" and "C:" the empty path.
    if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') p += 2;
    std::string out(p);
    for (char &ch : out)
        if (ch == '\\') ch = '/';
    return out;
}

// buf needs room for max + 1 bytes. An empty line returns true with an empty text; false means
// that the file ended with nothing more read.
bool read_text_line(FILE *file, char *buf, size_t max, bool skip_rest) {
    size_t n = 0;
    bool ended = false;  // a line end was read
    while (n < max) {
        int ch = std::getc(file);
        if (ch == EOF) break;
        // CR and LF together are one line end. A CR followed by anything else is kept as a
        // character of the line, and the character after it is put back to be read next.
        if (ch == '\r') {
            int next = std::getc(file);
            if (next == '\n') {
                ended = true;
                break;
            }
            if (next != EOF) std::ungetc(next, file);
        } else if (ch == '\n') {
            ended = true;
            break;
        }
        buf[n++] = static_cast<char>(ch);
    }
    buf[n] = '\0';
    // With skip_rest the next call starts on a new line. Without it the rest, even if it is just
    // the line end, is what the next call returns.
    if (n == max && !ended && skip_rest) {
        int ch;
        while ((ch = std::getc(file)) != EOF && ch != '\n') {
        }
        ended = true;
    }
    return n > 0 || ended;
}

// The order is fixed: fill the tables, read the file, run the rest of start-up, then apply what
// was held back. Applied any earlier, the held values could be replaced by the drop file's.
void option_config() {
    void (*callback)(char *, char *) = od_control.od_config_function;
    // While this is up, od_init returns at once: the reader and the callback
    // run with the kit not yet started.
    kit.config.is_callback = true;
    // Taken once, so that all paging lines are judged by the same day and the report names that
    // day even if midnight passes.
    int weekday = today_weekday();
    startup_report.weekday = weekday;

    // od_init has done this already; doing it again keeps the reader whole
    // when it runs on its own.
    fill_config_tables();

    if (FILE *file = open_config_file()) {
        // After the filling, so that the default words are put in capitals as well; handle_line
        // compares capitals only.
        upper_table(od_control.od_cfg_text);
        upper_table(od_control.od_cfg_lines);
        reading_path = startup_report.config_path;
        reading_line = 0;
        read_file(file, weekday, callback);
        std::fclose(file);
    } else {
        // A missing file does not stop the door. The warning below is given only if
        // kit_config_required was called and a name was set.
        od_control.od_error = 4;
        if (startup_report.config_required && od_control.od_config_filename &&
            *od_control.od_config_filename)
            startup_warning("configuration file " + shown(od_control.od_config_filename) +
                            " not found; the door starts with its defaults");
    }
    custom_file_close();

    // Must be down before the rest of start-up runs, as od_init does nothing while it is up. The
    // second flag is up for the length of that call alone.
    kit.config.is_callback = false;
    kit.config.called_from_config = true;
    (startup_rest ? startup_rest : kit_startup_rest)();
    kit.config.called_from_config = false;

    apply_held_back();
}

void option_mps() { kit.config.personality_system = true; }

// Meant for the callback while the file is read: the text gets the path and number of the current
// line in front. Null counts as an empty text, and more than 200 bytes are cut.
void kit_config_warning(const char *why) { line_warning(shown(why ? why : "", 200)); }

// Has an effect only before option_config looks for the file.
void kit_config_required() { startup_report.config_required = true; }

void config_set_startup_rest(void (*fn)()) { startup_rest = fn; }

void config_release() {
    custom_file_close();
    std::free(kit.config.final_dir);
    // Cleared so that a second release frees nothing and save_final_dir can start afresh with
    // realloc.
    kit.config.final_dir = nullptr;
}

// The release comes first because the assignment overwrites final_dir and would lose the only
// pointer to its memory.
void config_reset() {
    config_release();
    kit.config = ConfigState{};
}
