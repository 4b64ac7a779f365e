// Pieces shared by the kernel's own files (kernel, input, start-up, exit,
// status line, sysop keys, shell, signals). Nothing outside kit/ and tests
// includes this.
#pragma once
#include <cstdint>
#include <string>

// How the process ends: the exit function set by kit_set_exit_function, or
// std::exit. Never returns.
[[noreturn]] void kit_end_process(int errorlevel);

// True from the first od_exit on: kernel passes do nothing any more, so the
// way out is never cut short by a nested timer or carrier check.
bool kit_exiting();

// At exit, the caller's screen model into the file QUORTELA_CALLER_SCREEN
// names (nothing when it is unset).
void caller_screen_write();

// Timers (minutes, inactivity, status line) start counting from now.
void kernel_start_timers();
bool kernel_running();

// A local key the sysop pressed: true when it was a sysop command and has
// been acted on (it is then not queued as input).
bool sysop_key_handle(uint16_t code);

// One line for the sysop alone: on the local status rows at once, on
// standard error once the console has given its terminal back.
void sysop_notice(const std::string &text);
void sysop_notices_to_stderr();
// A line of sysop_log() for the status rows: held until the chat opens,
// then shown for a few seconds (only on the status rows: the system log has
// it already).
void sysop_notice_at_chat(const std::string &text);
// The chat opens (the split screen or the line-mode chat): the lines held
// for it show now.
void sysop_notices_chat_opens();
// Two descriptors on one file (the same terminal, pipe or socket).
bool same_open_file(int a, int b);
// Standard error is the caller's line that is open.
bool stderr_is_callers_line();
// True while the last notice is held on the status rows (the status line is
// not drawn over it).
bool sysop_notice_showing();

// The sysop's shell (Alt-J): hooks, texts, the shell itself on the console.
void kit_shell();

// Signals: blocked everywhere but in the door's waits; crash handlers put
// the terminals back.
void signals_install();
void signals_restore();
// The ending signal that arrived (pc/ending_signals.h), or 0; taken once.
int signals_take_pending();
// The terminating signals as a descriptor for the kernel's wait (-1 when
// there is none), and taking what it holds into signals_take_pending().
int signals_fd();
uint64_t signals_fd_owner();   // for the kernel's wait, as a line's wait_owner()
void signals_read_fd();

// The chat log goes to this file (resolved already: absolute, node put in);
// "" for none.
void chat_log_configure(const std::string &path);
// What the chat log would do, in words, for quortela check.
std::string chat_log_description();
// od_exit: the end of a chat still running, with the way out of `errorlevel`.
void chat_log_exit(int errorlevel);
// The end of a chat still running, stopped by signal `sig` from outside.
void chat_log_stopped(int sig);
// The end of a chat still running, the caller locked out by the sysop (an
// errorlevel 2 as a hang-up, told apart in the log).
void chat_log_locked_out();

// Status line personalities.
enum class Personality { Standard, RemoteAccess, Wildcat, PcBoard };
// "STANDARD", "REMOTEACCESS", "WILDCAT", "PCBOARD" (any case); false for others.
bool personality_from_name(const char *name, Personality &out);
Personality current_personality();
