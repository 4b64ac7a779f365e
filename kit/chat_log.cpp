#include "kit/chat_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "kit/kernel_parts.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "term/cp437.h"
#include "pc/descriptor_reserve.h"
#include "pc/pc.h"

namespace {

std::string two_digits(int n) {
    // Sixteen bytes hold even the longest int, sign included; %02d pads but never cuts.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

std::string clock_time(const TimeOfDay &t) { return two_digits(t.hour) + ":" + two_digits(t.minute); }

// CP437 text as the screen shows it, in UTF-8.
std::string shown(std::string_view cp437) {
    std::string out;
    for (char c : cp437) cp437_glyph_utf8(static_cast<uint8_t>(c), out);
    return out;
}

}  // namespace

ChatLog::~ChatLog() { close_file(); }

// The default member values are in place before the assignment runs, so its close_file() finds fd_
// at -1 and closes nothing.
ChatLog::ChatLog(ChatLog &&other) noexcept { *this = std::move(other); }

ChatLog &ChatLog::operator=(ChatLog &&other) noexcept {
    if (this != &other) {
        close_file();
        path_ = std::move(other.path_);
        warn_ = std::move(other.warn_);
        // Leaves -1 behind, so the moved-from log's destructor does not close the descriptor now
        // owned here.
        fd_ = std::exchange(other.fd_, -1);
        failed_ = other.failed_;
        in_chat_ = other.in_chat_;
    }
    return *this;
}

// Starts afresh: an earlier failure is forgotten, and a chat still marked as running gets no end
// line in either file.
void ChatLog::set_path(std::string path, std::function<void(const std::string &)> warn) {
    close_file();
    path_ = std::move(path);
    warn_ = std::move(warn);
    failed_ = false;
    in_chat_ = false;
}

void ChatLog::close_file() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Leaves in_chat_ alone, so a chat whose log broke still ends normally through end(), which clears
// the flag.
void ChatLog::fail(const std::string &why) {
    close_file();
    failed_ = true;
    // What matters first: the status line shows only its first 79 characters.
    if (warn_) warn_("No chat log for this call: " + why);
}

bool ChatLog::open_file() {
    if (fd_ >= 0) return true;
    if (path_.empty() || failed_) return false;
    // Without blocking: a FIFO with no reader must not hang the chat. Only
    // a regular file is taken, and never through a symbolic link: a link
    // someone else put there would have the chat appended to a file of
    // their choosing, or a dangling one create it.
    DescriptorsInUse reserve;  // clients of the console may have filled the table
    int fd = ::open(path_.c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC, 0600);
    // ENXIO: a FIFO without a reader, or a socket.
    if (fd < 0 && (errno == ELOOP || errno == ENXIO)) {
        fail(path_ + " is not a regular file");
        return false;
    }
    if (fd < 0) {
        fail("cannot open " + path_ + ": " + std::strerror(errno));
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fail(path_ + " is not a regular file");
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    return true;
}

// One whole line in one write, so that doors of several nodes sharing one
// file interleave whole lines only.
void ChatLog::write(std::string text) {
    if (!open_file()) return;
    text += '\n';
    const char *p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 sets no errno, so it is reported as a full disk instead of with a stale
        // error.
        if (n <= 0) {
            fail("cannot write " + path_ + ": " + std::strerror(n < 0 ? errno : ENOSPC));
            return;
        }
        // After a short write the loop goes on with the rest: 50 of 80 bytes taken leaves p 50
        // further on and left at 30.
        p += n;
        left -= static_cast<size_t>(n);
    }
}

std::string ChatLog::describe() const {
    if (path_.empty()) return "off (a ChatLog line keeps a transcript of every chat)";
    const std::string not_logged = "; the chats would not be logged";
    struct stat st;
    if (::lstat(path_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return path_ + " is not a regular file" + not_logged;
        if (::access(path_.c_str(), W_OK) != 0) return path_ + " cannot be written: " + std::strerror(errno) + not_logged;
        return path_ + ", appended to";
    }
    if (errno != ENOENT) return path_ + ": " + std::strerror(errno) + not_logged;
    const size_t slash = path_.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return path_ + " cannot be made: " + std::strerror(errno) + not_logged;
    return path_ + ", made at the first chat (mode 0600)";
}

void ChatLog::begin(const TimeOfDay &now, int node, std::string_view caller, std::string_view sysop) {
    if (path_.empty()) return;
    // Set before the write, so the chat counts as running even if the file cannot be opened.
    in_chat_ = true;
    char date[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
    write(std::string(date) + " Chat on node " + std::to_string(node) + ": " + shown(caller) + " (caller), " +
          shown(sysop) + " (sysop)");
}

void ChatLog::line(const TimeOfDay &now, std::string_view name, std::string_view text) {
    if (path_.empty()) return;
    // For "hi  " end is 1 and two characters are kept; empty or all-blank text gives npos.
    size_t end = text.find_last_not_of(' ');
    if (end == std::string_view::npos) return;
    write(clock_time(now) + " " + shown(name) + ": " + shown(text.substr(0, end + 1)));
}

void ChatLog::action(const TimeOfDay &now, std::string_view text) {
    if (path_.empty()) return;
    write(clock_time(now) + " * " + shown(text));
}

void ChatLog::end(const TimeOfDay &now, std::string_view way_out) {
    if (!in_chat_) return;
    // Cleared first, so a later ending, such as chat_log_exit() after kit_chat_log_end(), adds no
    // second end line.
    in_chat_ = false;
    write(clock_time(now) + " Chat ended: " + std::string(way_out));
}

// The kit's one chat log, for the door's chats and the line-mode chat.
namespace {

const char *side_name(int side) { return side == 1 ? od_control.sysop_name : od_control.user_name; }

// The kit's ways out by their errorlevels.
const char *way_out(int errorlevel) {
    switch (errorlevel) {
    case 1: return "carrier lost";
    case 2: return "the sysop hung up";
    case 3: return "time used up";
    case 4: return "inactivity";
    case 5: return "the sysop dropped the caller back to the BBS";
    default: return "the door ended";
    }
}

}  // namespace

void chat_log_configure(const std::string &path) { kit.chat_log.set_path(path, sysop_notice); }

std::string chat_log_description() { return kit.chat_log.describe(); }

// The time of day is only taken when there is a log to write it to.
void kit_chat_log_begin() {
    if (!kit.chat_log.enabled()) return;
    kit.chat_log.begin(pc_time_of_day(), od_control.od_node, od_control.user_name, od_control.sysop_name);
}

void kit_chat_log_line(int side, const char *text, int length) {
    // The length must be positive before the cast: -1 would become a huge size_t.
    if (!kit.chat_log.enabled() || !text || length <= 0) return;
    kit.chat_log.line(pc_time_of_day(), side_name(side), std::string_view(text, static_cast<size_t>(length)));
}

void kit_chat_log_action(const char *text) {
    if (kit.chat_log.enabled() && text) kit.chat_log.action(pc_time_of_day(), text);
}

void kit_chat_log_end() {
    if (kit.chat_log.in_chat()) kit.chat_log.end(pc_time_of_day(), "the sysop ended the chat");
}

void chat_log_exit(int errorlevel) {
    if (kit.chat_log.in_chat()) kit.chat_log.end(pc_time_of_day(), way_out(errorlevel));
}

void chat_log_locked_out() {
    if (kit.chat_log.in_chat()) kit.chat_log.end(pc_time_of_day(), "the sysop locked the caller out");
}

void chat_log_stopped(int sig) {
    if (!kit.chat_log.in_chat()) return;
    kit.chat_log.end(pc_time_of_day(), std::string("the door was stopped (") + strsignal(sig) + ")");
}
