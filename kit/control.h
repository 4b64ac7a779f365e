// The kit's one control record: every setting, hook, caller detail and
// status of the door kit is a member of od_control.
#pragma once
#include <cstdint>

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// od_disable bits
constexpr uint16_t DIS_TIMEOUT_WARN = 0x04;  // no time warnings, no time-out
constexpr uint16_t DIS_BPS_SETTING = 0x10;   // keep a FOSSIL port's rate

// od_info_type values: which drop file was read.
enum : uint8_t {
    INFO_NONE = 0,
    INFO_DORINFO = 1,
    INFO_EXITINFO = 2,  // DORINFO with EXITINFO.BBS beside it
    INFO_DOORSYS = 3,
    INFO_SFDOORS = 4,
    INFO_CALLINFO = 5,
    INFO_CHAINTXT = 6,
    INFO_DOOR32 = 7,
    INFO_CUSTOM = 9,
};

constexpr int OD_CFG_KEYWORDS = 47;
constexpr int OD_CFG_LINES = 25;
constexpr int OD_COLOUR_NAMES = 12;

struct OdControl {
    // --- start-up hooks and settings the door fills before od_init ---
    void (*od_config_file)() = nullptr;             // the configuration reader
    char *od_config_filename = nullptr;             // its file name
    void (*od_config_function)(char *keyword, char *options) = nullptr;
    void (*od_before_exit)() = nullptr;             // called first in od_exit
    void (*od_ker_exec)() = nullptr;                // called on every kernel pass
    void (*od_mps)() = nullptr;                     // personality system hook
    char od_nocopyright = 0;
    char od_logfile_disable = 0;
    char od_logfile_name[80] = "";
    uint16_t od_disable = 0;
    char od_force_local = 0;
    uint16_t od_node = 0;
    char info_path[60] = "";                        // drop-file directory or file

    // --- caller ---
    char user_name[36] = "";
    char user_handle[36] = "";
    char user_location[26] = "";
    char user_ansi = 0;
    char user_avatar = 0;
    char user_rip = 0;
    int16_t user_timelimit = 0;                     // minutes left
    uint16_t user_security = 0;
    uint16_t user_screen_length = 24;
    uint8_t user_attribute = 0;                     // bit1 clear screen, bit2 page pause, bit3 ANSI
    char user_wantchat = 0;

    // --- system ---
    char sysop_name[40] = "";
    char system_name[40] = "";
    uint32_t baud = 0;                              // 0 = local
    uint8_t port = 0;                               // serial port, 0 = first
    uint8_t od_info_type = INFO_NONE;

    // --- paging and limits ---
    int8_t od_page_len = 15;
    int16_t od_pagestartmin = 1440;
    int16_t od_pageendmin = 1440;
    int16_t od_inactivity = 200;                    // seconds
    uint16_t od_maxtime = 0;                        // MaximumDoorTime
    int16_t od_maxtime_deduction = 0;               // minutes taken by it, given back at exit
    char od_page_pausing = 1;

    // --- chat and kernel state ---
    uint16_t key_chat = 0;                          // local key that starts od_chat; 0/0xFFFF none
    char od_chat_active = 0;
    uint8_t od_chat_colour1 = 0;                    // sysop
    uint8_t od_chat_colour2 = 0;                    // caller
    const char *od_before_chat = nullptr;
    const char *od_after_chat = nullptr;
    char od_last_input = 0;                         // 1 local keyboard, 0 caller
    int od_error = 0;
    int od_cur_attrib = 0x07;                       // current attribute, -1 unknown

    // --- shell ---
    void (*od_cbefore_shell)() = nullptr;
    void (*od_cafter_shell)() = nullptr;
    const char *od_before_shell = nullptr;
    const char *od_after_shell = nullptr;
    char od_swapping_disable = 0;
    char od_swapping_noems = 0;
    char od_swapping_path[80] = "";

    // --- status line ---
    char *od_help_text = nullptr;                   // F9 help, row 24
    char *od_help_text2 = nullptr;                  // F9 help, row 25

    // --- colours and codes ---
    char od_full_colour = 0;
    char od_colour_delimiter = '`';
    char od_colour_char = '@';
    char od_colour_names[OD_COLOUR_NAMES][33] = {};
    uint8_t od_continue_col = 0;
    uint8_t od_list_title_col = 0, od_list_name_col = 0, od_list_size_col = 0,
            od_list_comment_col = 0, od_list_offline_col = 0;
    uint8_t od_menu_title_col = 0, od_menu_border_col = 0, od_menu_text_col = 0,
            od_menu_key_col = 0, od_menu_highlight_col = 0, od_menu_highkey_col = 0;

    // --- configuration tables ---
    char od_cfg_text[OD_CFG_KEYWORDS][33] = {};
    char od_cfg_lines[OD_CFG_LINES][33] = {};

    // --- serial hardware settings (kept for the configuration file; the
    //     Linux line layer uses baud and port) ---
    char od_no_fossil = 0;
    uint16_t od_com_address = 0;
    uint8_t od_com_irq = 0;
    uint16_t od_com_rx_buf = 0;
    uint16_t od_com_tx_buf = 0;
    char od_com_no_fifo = 0;
    uint8_t od_com_fifo_trigger = 0;
};

extern OdControl od_control;
