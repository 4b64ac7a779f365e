// The chat log: a transcript of every chat, appended to the file that the
// "ChatLog" keyword names. A chat writes a header line (date, time, node,
// both names), one line per finished line of text of either side, the
// action lines, and an end line with the way out. Each line goes to the
// file in one write as soon as it is finished; CP437 text is written as the
// UTF-8 of what the screen shows, so no control byte of a name or a key can
// reach the file. The file is opened append-only with mode 0600 at the first
// chat; when it cannot be opened or written the log says so once and stays
// silent for the rest of the call: the chat never notices.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "pc/clock.h"

class ChatLog {
public:
    ChatLog() = default;
    ~ChatLog();
    ChatLog(ChatLog &&other) noexcept;
    ChatLog &operator=(ChatLog &&other) noexcept;
    ChatLog(const ChatLog &) = delete;
    ChatLog &operator=(const ChatLog &) = delete;

    // The file to append to ("" = no log) and who is told, once, that it
    // cannot be had. Nothing is opened yet.
    void set_path(std::string path, std::function<void(const std::string &)> warn);
    bool enabled() const { return !path_.empty(); }
    // What a chat would do with the file, found without opening or making
    // it (quortela check).
    std::string describe() const;
    bool in_chat() const { return in_chat_; }

    void begin(const TimeOfDay &now, int node, std::string_view caller, std::string_view sysop);
    // A finished line of one side; blanks at its end are dropped and an
    // empty line is not written.
    void line(const TimeOfDay &now, std::string_view name, std::string_view text);
    void action(const TimeOfDay &now, std::string_view text);
    // Only while a chat runs: the end of no chat writes nothing.
    void end(const TimeOfDay &now, std::string_view way_out);

private:
    bool open_file();
    void write(std::string text);
    void fail(const std::string &why);
    void close_file();

    std::string path_;
    std::function<void(const std::string &)> warn_;
    int fd_ = -1;
    bool failed_ = false;
    bool in_chat_ = false;
};
