// The configuration reader, its value readers and the custom drop file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

void option_config();   // installed as od_control.od_config_file
void option_mps();      // installed as od_control.od_mps: the personality system

// Settings that only take effect once the rest of start-up has run, so
// that they win over the drop file and the kit's defaults.
struct ConfigHeldBack {
    bool paging_set = false;
    int16_t page_start = 0, page_end = 0;
    bool inactivity_set = false;
    int16_t inactivity = 0;
    bool page_len_set = false;
    uint8_t page_len = 0;
    bool sysop_name_set = false;
    char forced_sysop_name[40] = "";
    bool system_name_set = false;
    char forced_system_name[40] = "";
    bool door_dir_set = false;
    char door_dir[80] = "";
};

// The reader's state: what it hands to the rest of start-up, what it holds
// back, where it is reading. Kept with the rest of the kit's state
// (KitState::config); config_release lets go of what it holds open.
struct ConfigState {
    int16_t node_number = -1;         // -1 none
    uint32_t forced_bps = 1;          // 1 none
    uint8_t forced_port = 255;        // 255 none
    char desired_personality[33] = "";
    char *final_dir = nullptr;        // directory to return to at exit, or null; malloc'd
    bool is_callback = false;         // the reader runs: od_init returns at once
    bool called_from_config = false;  // the reader runs the rest of start-up
    bool personality_system = false;  // option_mps installed: "Personality" takes effect
    int16_t gt_val[3] = {0, 0, 0};    // the numbers get_next_time read
    int gt_num_vals = 0;
    ConfigHeldBack held;
    std::string reading_path;         // the file being read and its line, for warnings
    int reading_line = 0;
    std::FILE *custom = nullptr;      // the custom drop file being read
};

// Default tables.
extern const char *const default_config_text[47];
extern const char *const default_config_lines[25];
extern const char *const default_config_colours[12];

uint16_t get_config_unsigned(const char *value);
uint32_t get_config_ulong(const char *value);
uint32_t get_config_hex(const char *value);
bool is_true(const char *value);
// Up to three numbers of a time (9, 9:30, 1:30:15) into ConfigState::gt_val
// and gt_num_vals; returns the position after it.
const char *get_next_time(const char *pos);
void toname(char *name);

// Custom drop-file handlers (called by the reader).
void custom_file_name(const char *value);
void custom_file_line(const char *value);
void custom_file_close();

// The custom drop file closed and the saved directory freed: what the
// reader holds that resetting its state must not just forget (kit_reset).
void config_release();
// The reader's state back to its initial values (config_release first).
void config_reset();

// The rest of start-up that the reader runs once it has read the file (null
// puts kit_startup_rest back). Kept across config_reset: tests set it to
// look at the reader alone.
void config_set_startup_rest(void (*fn)());

// A DOS-style path as this system takes it: there are no drives, so a
// leading drive letter and colon ("C:") is dropped, and backslashes become
// '/'. "C:\\DOORS\\QUORTELA" gives "/DOORS/QUORTELA"; "C:" alone gives "".
std::string kit_path_from_dos(const char *path);
// A relative path made absolute from the current directory ("" stays "").
std::string kit_absolute_path(const std::string &path);

// One line of a text file as DOS text mode gives it (CR LF counts as one
// line end): at most `max` characters into `buf` (max + 1 bytes), without
// the line end. With `skip_rest` the rest of a longer line is read and
// dropped; otherwise it stays for the next call. False at the end of the
// file when nothing was read.
bool read_text_line(FILE *file, char *buf, size_t max, bool skip_rest);

// Opens a configuration or drop file for reading as text; only a regular
// file counts (a directory, FIFO or device is not found).
FILE *open_text_file(const std::string &path);
// Where open_text_file takes its files from instead (null: the file system
// again): a function giving the file of that path open for reading, or null
// when there is none. Kept across config_reset; the fuzzer reads from memory.
void config_set_file_opener(FILE *(*open)(const std::string &path));

// At most `max` characters of `src` (null: none) into `dest` of `size`
// bytes, always terminated.
void copy_cut(char *dest, size_t size, const char *src, size_t max);
// Fills the empty entries of the colour-word, line-type and keyword tables
// of od_control from the kit's defaults.
void fill_config_tables();
