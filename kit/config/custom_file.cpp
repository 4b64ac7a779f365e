// The custom drop file: a drop file of any layout, described line by line
// in the configuration file. "CustomFileName" opens it, each
// "CustomFileLine" says what its next line holds.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/config/config.h"
#include "kit/drop_control.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "kit/options.h"

namespace {

enum LineType {
    LT_IGNORE,
    LT_COM_PORT,
    LT_FOSSIL_PORT,
    LT_MODEM_BPS,
    LT_LOCAL_MODE,
    LT_USER_NAME,
    LT_USER_FIRST_NAME,
    LT_USER_LAST_NAME,
    LT_ALIAS,
    LT_HOURS_LEFT,
    LT_MINUTES_LEFT,
    LT_SECONDS_LEFT,
    LT_ANSI,
    LT_AVATAR,
    LT_PAGE_PAUSING,
    LT_SCREEN_LENGTH,
    LT_SCREEN_CLEARING,
    LT_SECURITY,
    LT_CITY,
    LT_NODE,
    LT_SYSOP_NAME,
    LT_SYSOP_FIRST_NAME,
    LT_SYSOP_LAST_NAME,
    LT_SYSTEM_NAME,
    LT_RIP,
    LT_COUNT
};
static_assert(LT_COUNT == OD_CFG_LINES, "one line type per table entry");

constexpr size_t kLineMax = 254;  // characters of a custom drop-file line

FILE *&custom = kit.config.custom;

// The numbers get_next_time read last.
const int16_t (&gt_val)[3] = kit.config.gt_val;
const int &gt_num_vals = kit.config.gt_num_vals;

bool is_directory(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The directory of od_control.info_path: the path itself when it is a
// directory, else the directory of the file it names.
std::string info_directory() {
    std::string path = kit_path_from_dos(od_control.info_path);
    if (path.empty() || is_directory(path)) return path.empty() ? "." : path;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Opens `name` in `dir`.
FILE *open_in(const std::string &dir, const std::string &name) {
    std::string path = dir;
    if (!path.empty() && path.back() != '/') path += '/';
    return open_text_file(path + name);
}

// The drop-file search with a list of one name: the drop-file path, the
// current directory, then the BBS packages' directories.
FILE *search(const std::string &name) {
    if (name.empty()) return nullptr;
    if (od_control.info_path[0])
        if (FILE *f = open_in(info_directory(), name)) return f;
    if (FILE *f = open_in(".", name)) return f;
    for (const char *var : {"RA", "QUICK", "PCB", "BBS"}) {
        const char *dir = std::getenv(var);
        if (!dir || !*dir) continue;
        if (FILE *f = open_in(kit_path_from_dos(dir), name)) return f;
    }
    return nullptr;
}


// A blank and `name` after the text in `dest`, the whole cut to `max`.
void append_cut(char *dest, size_t size, const char *name, size_t max) {
    std::string whole = std::string(dest) + " " + name;
    copy_cut(dest, size, whole.c_str(), max);
}

int line_type(const char *value) {
    for (int i = 0; i < LT_COUNT; ++i) {
        // An entry the program left empty has its default word.
        const char *word =
            od_control.od_cfg_lines[i][0] ? od_control.od_cfg_lines[i] : default_config_lines[i];
        if (iequals(value, word)) return i;
    }
    return -1;
}

void add_minutes(int minutes) {
    od_control.user_timelimit = static_cast<int16_t>(od_control.user_timelimit + minutes);
}

void apply_line(int type, char *line) {
    OdControl &c = od_control;
    switch (type) {
    case LT_COM_PORT:
        // Counted from 1 in the file; COM0 wraps to 255, local mode.
        c.port = static_cast<uint8_t>(get_config_unsigned(line) - 1);
        break;
    case LT_FOSSIL_PORT: c.port = static_cast<uint8_t>(get_config_unsigned(line)); break;
    case LT_MODEM_BPS: c.baud = get_config_ulong(line); break;
    case LT_LOCAL_MODE:
        // Rate 0 is how the file says local; the line choice reads says_local.
        if (is_true(line)) {
            c.baud = 0;
            drop_info.says_local = true;
        }
        break;
    case LT_USER_NAME:
    case LT_USER_FIRST_NAME:
        toname(line);
        copy_cut(c.user_name, sizeof c.user_name, line, 34);
        break;
    case LT_USER_LAST_NAME:
        toname(line);
        append_cut(c.user_name, sizeof c.user_name, line, 35);
        break;
    case LT_ALIAS:
        toname(line);
        copy_cut(c.user_handle, sizeof c.user_handle, line, 35);
        break;
    case LT_HOURS_LEFT:
        get_next_time(line);
        add_minutes(gt_val[0] * 60);
        break;
    case LT_MINUTES_LEFT:
        get_next_time(line);
        if (gt_num_vals == 1)
            add_minutes(gt_val[0]);
        else if (gt_num_vals > 1)
            add_minutes(gt_val[0] * 60 + gt_val[1]);
        break;
    case LT_SECONDS_LEFT:
        get_next_time(line);
        if (gt_num_vals == 1)
            add_minutes(gt_val[0] / 60);
        else if (gt_num_vals == 2)
            add_minutes(gt_val[0] + gt_val[1] / 60);
        else if (gt_num_vals == 3)
            add_minutes(gt_val[0] * 60 + gt_val[1] + gt_val[2] / 60);
        break;
    case LT_ANSI: c.user_ansi = is_true(line); break;
    case LT_AVATAR: c.user_avatar = is_true(line); break;
    case LT_PAGE_PAUSING: c.od_page_pausing = is_true(line); break;
    case LT_SCREEN_LENGTH: c.user_screen_length = get_config_unsigned(line); break;
    case LT_SCREEN_CLEARING:
        if (is_true(line))
            c.user_attribute |= 0x02;
        else
            c.user_attribute &= static_cast<uint8_t>(~0x02);
        break;
    case LT_SECURITY: c.user_security = get_config_unsigned(line); break;
    case LT_CITY: copy_cut(c.user_location, sizeof c.user_location, line, 25); break;
    case LT_NODE: kit.config.node_number = static_cast<int16_t>(get_config_unsigned(line)); break;
    case LT_SYSOP_NAME:
    case LT_SYSOP_FIRST_NAME:
        toname(line);
        copy_cut(c.sysop_name, sizeof c.sysop_name, line, 38);
        break;
    case LT_SYSOP_LAST_NAME:
        toname(line);
        append_cut(c.sysop_name, sizeof c.sysop_name, line, 39);
        break;
    case LT_SYSTEM_NAME: copy_cut(c.system_name, sizeof c.system_name, line, 39); break;
    case LT_RIP: c.user_rip = is_true(line); break;
    default: break;  // "Ignore" and unknown types use the line up
    }
}

}  // namespace

void custom_file_name(const char *value) {
    if (custom || od_control.od_force_local) return;
    custom = search(kit_path_from_dos(value ? value : ""));
    if (!custom) return;

    OdControl &c = od_control;
    c.od_info_type = INFO_CUSTOM;
    c.user_attribute = 6;
    c.user_screen_length = 23;
    c.user_ansi = 1;
    c.user_rip = 0;
    c.user_avatar = 0;
    c.od_page_pausing = 1;
    c.od_page_len = 15;
    c.user_timelimit = 0;
    copy_cut(c.user_name, sizeof c.user_name, "Unknown User", 35);
    copy_cut(c.user_location, sizeof c.user_location, "Unknown Location", 25);
    c.user_security = 1;
}

void custom_file_line(const char *value) {
    if (!custom) return;
    char line[kLineMax + 1];
    if (!read_text_line(custom, line, kLineMax, true)) return;
    apply_line(line_type(value ? value : ""), line);
}

void custom_file_close() {
    if (custom) std::fclose(custom);
    custom = nullptr;
}
