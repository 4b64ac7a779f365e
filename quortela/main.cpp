// Start-up: the door's settings and hooks go into od_control, the command
// line is read (the local-mode name prompt runs where -L stands), the kit is
// started, a few of its fields are corrected, and then the page or the chat
// runs. Every way out is od_exit; the door's own use errorlevel 10.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <string>

#include "kit/config/config.h"
#include "kit/kit.h"
#include "kit/options.h"
#include "pc/pc.h"
#include "quortela/door.h"
#include "sysop/sysop.h"

int16_t page = 0;
int16_t time_limit = 0;
char config_file_name[60] = "QUORTELA.CFG";

// 1 for "quortela check" and "--check": start-up reads everything, opens
// nothing, and tells the sysop what a real start would do.
static int check_only = 0;

// Start-up's globals as the door starts with them.
static void main_reset()
{
    page = 0;
    time_limit = 0;
    check_only = 0;
    std::strcpy(config_file_name, "QUORTELA.CFG");
}

static const char version_text[] = "QuOrTeLa v1.2";

// Rows 24 and 25 of the kit's help status line (80 and 79 characters).
static char help_text[] =
    "  Alt: [H]angup [L]ockout [J]DOS [K]eyboard-Off [D]rop to BBS                   ";
static char help_text2[] =
    "QuOrTeLa v1.2  -  split-screen sysop chat door for Linux BBSes                 ";
static_assert(sizeof help_text == 81 && sizeof help_text2 == 80, "help rows are 80 and 79 wide");

// The command-line options, tried in this order. Each is compared over
// `length` characters without regard to case; a length beyond the option's
// own text makes the match exact.
enum option_id { OPT_RDBPS, OPT_S, OPT_L, OPT_PAGE, OPT_P, OPT_N, OPT_C };
struct option_entry {
    const char *text;
    size_t length;
    option_id id;
};
// The option's first `length` characters, in either case ("-S" with 6
// takes "-S" and "-s" alone, "-P" with 2 takes "-Pdir" too).
static bool option_is(const char *arg, const option_entry &option)
{
    std::string_view a(arg), text(option.text);
    return iequals(a.substr(0, option.length), text.substr(0, option.length));
}

static const option_entry option_table[] = {
    {"-RDBPS", 6, OPT_RDBPS}, {"-S", 6, OPT_S}, {"-L", 2, OPT_L}, {"-PAGE", 5, OPT_PAGE},
    {"-P", 2, OPT_P},         {"-N", 2, OPT_N}, {"-C", 2, OPT_C},
};

void cap_names(char *name)
{
    int start_of_word = 1;

    for (; *name; name++) {
        if (start_of_word) {
            if (*name >= 'a' && *name <= 'z')
                *name = (char)(*name - 'a' + 'A');
        } else if (*name >= 'A' && *name <= 'Z') {
            *name = (char)(*name - 'A' + 'a');
        }
        start_of_word = (*name == ' ');
    }
}

void strzcpy(char *dest, const char *src, int16_t beg, int16_t end)
{
    int16_t cnt;

    if (beg < 0)
        beg = 0;
    // A source shorter than the skipped part gives an empty text (and is
    // never read past its end).
    if (std::strlen(src) < (size_t)beg) {
        dest[0] = '\0';
        return;
    }
    src += beg;
    for (cnt = 0; cnt < end && src[cnt] != '\0'; cnt++)
        dest[cnt] = src[cnt];
    dest[cnt] = '\0';
}

void dump()
{
    int c;

    // Up to and including the next line feed; the end of input stops it too.
    do {
        c = pc_console_getchar();
    } while (c != '\n' && c != -1);
}

// After an Escape at the name prompt: the rest of a key's sequence, "[A" or
// "OP" and the like up to its final letter, is read and dropped; so is the
// one character of an Alt key ("\x1bx"). A line end or the end of input met
// on the way is given back (0: nothing to give back).
static int skip_escape_sequence()
{
    int c = pc_console_getchar();

    if (c == '[' || c == 'O') {
        do {
            c = pc_console_getchar();
        } while (c != -1 && c != '\n' && c != '\r' && !(c >= 0x40 && c <= 0x7E));
    }
    return (c == -1 || c == '\n' || c == '\r') ? c : 0;
}

void exit_func()
{
    // -1 means "-S" was given but start-up has not yet taken the time:
    // there is nothing to hand back then.
    if (time_limit != 0 && time_limit != -1)
        od_control.user_timelimit = time_limit;
}

// Local mode: the caller's name is typed on the console before the kit
// starts. Only printable characters go into the name: a control key is
// dropped, and so is an escape sequence (a cursor or function key) whole.
static void name_prompt()
{
    int16_t cntv;
    int c = 0;

    pc_console_write("\n\rQuOrTeLa v1.2");
    pc_console_write("\n\rStarting in local mode input your name:");

    cntv = 0;
    for (;;) {
        c = pc_console_getchar();
        if (c == 0x1B && (c = skip_escape_sequence()) == 0)
            continue;
        if (c == -1)
            break;
        if (c != '\n' && c != '\r' && (c < 32 || c == 127))
            continue;
        od_control.user_name[cntv++] = (char)c;
        if (c == '\n' || c == '\r' || cntv == 35)
            break;
    }
    if (c == -1) {
        // Input ended before a line end: keep what was read.
        od_control.user_name[cntv] = '\0';
        cap_names(od_control.user_name);
        return;
    }
    od_control.user_name[cntv - 1] = '\0';
    if (c != '\n' && c != '\r')
        dump();
    cap_names(od_control.user_name);
}

// The leading decimal number of a text (blanks, optional sign, digits).
// False when there is none.
static int leading_number(const char *text, long *value)
{
    long n = 0;
    int sign = 1, digits = 0;

    while (*text == ' ' || *text == '\t')
        text++;
    if (*text == '+' || *text == '-') {
        if (*text == '-')
            sign = -1;
        text++;
    }
    for (; *text >= '0' && *text <= '9'; text++, digits++)
        if (n < 1000000L)
            n = n * 10 + (*text - '0');
    *value = sign * n;
    return digits > 0;
}

static void show_usage()
{
    pc_console_write(
        "QuOrTeLa v1.2, split-screen sysop chat door\n"
        "\n"
        "Usage: quortela [options]\n"
        "       quortela check [options]   read the configuration and the drop file as a\n"
        "                                  start with these options would, open nothing,\n"
        "                                  and tell what the door would do (exit status 0\n"
        "                                  when it would start, 1 when not)\n"
        "       quortela attach [NODE|PATH] join a door's console (Ctrl-] detaches);\n"
        "                                  without NODE the one that pages, else the only\n"
        "                                  one\n"
        "       quortela nodes [--json]    the live doors: node, caller, state, time left\n"
        "       quortela watch             wait for a page and attach to it (Ctrl-C\n"
        "                                  leaves)\n"
        "       quortela web [--listen ADDR:PORT] [--url]  every node's console in a\n"
        "                                  browser (quortela web --help tells more)\n"
        "       (the tools take --dir=DIR: a console directory other than\n"
        "       $QUORTELA_TMPDIR/quortela-<uid>, /tmp/quortela-<uid> when unset)\n"
        "\n"
        "Short options, matched without regard to case (an argument that is none of\n"
        "them is ignored, but a first word a letter or two from a command's name is an\n"
        "error):\n"
        "  -L          local mode: asks for the caller's name on the console\n"
        "  -PAGE       page the sysop first instead of opening the chat at once\n"
        "  -P<path>    where the drop file is (directory or the file itself)\n"
        "  -N<node>    node number\n"
        "  -C<file>    configuration file instead of QUORTELA.CFG (which is looked for\n"
        "              in the current directory, then beside the program)\n"
        "  -S          do not limit the caller's time; hand it back unchanged at exit\n"
        "  -RDBPS      set the line rate also on a port that keeps its own rate\n"
        "  -P, -N and -C take their value also as the next argument (-P /bbs/node1)\n"
        "  when that does not begin with '-'.\n"
        "\n"
        "In the configuration file, ChatLog PATH keeps a transcript of every chat,\n"
        "appended to PATH (off by default; %d in it is the node, a relative PATH is\n"
        "taken from the directory the door was started in).\n"
        "\n"
        "Long options, exact: an unknown one, or a bad value, stops the door with\n"
        "exit status 2:\n"
        "  --check     the same as quortela check\n"
        "  --help      this text\n"
        "  --version   the door's version\n");
    pc_console_write(kit_usage());
}

// A mistyped long option must not leave a door running on the wrong line:
// one line on standard error naming it, and the door does not start.
[[noreturn]] static void bad_option(const std::string &what)
{
    std::fprintf(stderr, "quortela: %s (quortela --help lists the options)\n", what.c_str());
    std::exit(2);
}

// "--..." arguments: the door's own long options and the kit's Linux
// options, all matched exactly.
static void long_option(const char *arg)
{
    std::string why;

    if (std::strcmp(arg, "--help") == 0) {
        show_usage();
        std::exit(0);
    }
    if (std::strcmp(arg, "--check") == 0) {
        check_only = 1;
        return;
    }
    if (std::strcmp(arg, "--version") == 0) {
        pc_console_write(version_text);
        pc_console_write("\n");
        std::exit(0);
    }
    switch (kit_command_option(arg, &why)) {
    case KitOption::Taken:
        return;
    case KitOption::BadValue:
        bad_option(why);
    case KitOption::Unknown:
        break;
    }
    bad_option(std::string("unknown option ") + arg);
}

static void command_line(int argc, char **argv, char *numstr)
{
    int16_t cnt;
    size_t opt;
    option_id id;
    long node;
    std::string joined;

    // The long options first: a mistyped one stops the door before -L asks
    // for a name.
    for (cnt = 1; cnt < argc; cnt++)
        if (argv[cnt][0] == '-' && argv[cnt][1] == '-')
            long_option(argv[cnt]);

    for (cnt = 1; cnt < argc; cnt++) {
        const char *arg = argv[cnt];
        if (arg[0] == '-' && arg[1] == '-')
            continue;
        for (opt = 0; opt < sizeof option_table / sizeof option_table[0]; opt++)
            if (option_is(arg, option_table[opt]))
                break;
        if (opt == sizeof option_table / sizeof option_table[0])
            continue;

        // "-P /bbs/node1": a value option alone takes the next argument as
        // its value, unless that is an option itself.
        id = option_table[opt].id;
        if ((id == OPT_P || id == OPT_N || id == OPT_C) && arg[2] == '\0' && cnt + 1 < argc &&
            argv[cnt + 1][0] != '-') {
            joined = std::string(arg) + argv[++cnt];
            arg = joined.c_str();
        }

        switch (id) {
        case OPT_RDBPS:
            od_control.od_disable &= (uint16_t)~DIS_BPS_SETTING;
            break;
        case OPT_S:
            od_control.od_disable |= DIS_TIMEOUT_WARN;
            time_limit = -1;
            break;
        case OPT_L:
            od_control.od_force_local = 1;
            if (!check_only)
                name_prompt();
            break;
        case OPT_PAGE:
            page = 1;
            break;
        case OPT_P:
            strzcpy(od_control.info_path, arg, 2, 59);
            break;
        case OPT_N:
            strzcpy(numstr, arg, 2, 59);
            if (leading_number(numstr, &node))
                od_control.od_node = (uint16_t)node;
            break;
        case OPT_C:
            strzcpy(config_file_name, arg, 2, 59);
            kit_config_required();
            break;
        }
    }
}

// Start-up with the arguments after argv[0]; also the check, which stops
// after the kit has read everything.
static int door_start(int argc, char **argv)
{
    char numstr[81] = "";

    od_control.od_config_file = option_config;
    od_control.od_config_filename = config_file_name;
    od_control.od_config_function = CustomConfigFunction;
    od_control.od_before_exit = exit_func;
    od_control.od_mps = option_mps;
    od_control.od_nocopyright = 1;
    od_control.od_logfile_disable = 1;
    od_control.od_ker_exec = time_slice;
    od_control.od_disable |= DIS_BPS_SETTING;

    command_line(argc, argv, numstr);

    if (check_only) {
        kit_dry_run();
        od_init();
        std::fflush(stdout);
        std::exit(kit_check_print(page == 1));
    }

    od_init();

    // A RIPscrip caller always gets the split-screen chat.
    if (od_control.user_rip)
        od_control.user_ansi = 1;
    // "-S": the time as the kit left it, after its maximum door time.
    if (time_limit == -1)
        time_limit = od_control.user_timelimit;
    od_control.key_chat = 0xFFFF;
    od_control.od_help_text = help_text;
    od_control.od_help_text2 = help_text2;

    if (page == 1)
        page_sysop(numstr);

    fullscreen_chat();
    od_exit(10, FALSE);
}

static int check_command(int argc, char **argv)
{
    check_only = 1;
    return door_start(argc, argv);
}

// "quortela NAME [options]": the door's commands besides a start, and the
// sysop's tools (clients of the doors' console sockets). argv[1] names one;
// its entry gets the arguments from the name on.
struct subcommand_entry {
    const char *name;
    int (*run)(int argc, char **argv);
};
static const subcommand_entry subcommands[] = {
    {"check", check_command},
    {"attach", sysop_attach},
    {"nodes", sysop_nodes},
    {"watch", sysop_watch},
    {"web", sysop_web},
};

// Letters to change, add or drop to turn `word` into `name`, compared
// without regard to case; 3 stands for "more than two".
static int command_distance(const char *word, const char *name)
{
    int row[2][16];
    size_t wl = std::strlen(word), nl = std::strlen(name);
    size_t i, j;

    if (wl > nl + 2 || nl > wl + 2 || nl >= 16)
        return 3;
    for (j = 0; j <= nl; j++)
        row[0][j] = (int)j;
    for (i = 1; i <= wl; i++) {
        int *prev = row[(i - 1) & 1], *cur = row[i & 1];
        cur[0] = (int)i;
        for (j = 1; j <= nl; j++) {
            int same = std::tolower((unsigned char)word[i - 1]) == name[j - 1];
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (same ? 0 : 1)});
        }
    }
    return std::min(row[wl & 1][nl], 3);
}

// A bare first word close to a command's name is a typing slip, not a word
// for the door to ignore: a door started by "quortela atach 3" would take the
// sysop's terminal for a caller's line.
static void refuse_mistyped_command(const char *word)
{
    size_t i;
    const char *nearest = nullptr;
    int best = 3, d;

    if (word[0] == '-')
        return;
    for (i = 0; i < sizeof subcommands / sizeof subcommands[0]; i++) {
        d = command_distance(word, subcommands[i].name);
        // Two letters off a three-letter name is most short words: for
        // "web" only one counts.
        if (d < best && d < (std::strlen(subcommands[i].name) > 3 ? 3 : 2)) {
            best = d;
            nearest = subcommands[i].name;
        }
    }
    if (!nearest)
        return;
    std::fprintf(stderr, "quortela: unknown command '%s' (did you mean '%s'?)\n", word, nearest);
    std::exit(2);
}

int door_main(int argc, char **argv)
{
    size_t i;

    if (argc > 1) {
        for (i = 0; i < sizeof subcommands / sizeof subcommands[0]; i++)
            if (std::strcmp(argv[1], subcommands[i].name) == 0)
                return subcommands[i].run(argc - 1, argv + 1);
        refuse_mistyped_command(argv[1]);
    }
    return door_start(argc, argv);
}

void door_reset()
{
    main_reset();
    chat_reset();
    shell_window_reset();
}
