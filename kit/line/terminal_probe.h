// What an ANSI caller's terminal is, asked before the first screen: does it
// show UTF-8, and is it a VT-class terminal (scroll regions)? Pure: the
// request's bytes, then the caller's bytes in, the answers taken out of
// them and everything else (keys typed meanwhile) kept in order.
//
// The request goes to column 1, writes "é" as UTF-8 (C3 A9), asks for the
// Device Attributes, then for the cursor's position, and erases the row
// again. A UTF-8 terminal shows one character (column 2), an 8-bit (CP437)
// one two (column 3). The attributes are asked first: terminals answer in
// order, so once the position has come, an attributes answer has come too or
// never will.
#pragma once
#include <string>
#include <string_view>

class TerminalProbe {
public:
    enum class Charset { Unknown, Utf8, Cp437 };

    static std::string request();

    // Bytes from the caller while the answers are awaited.
    void feed(std::string_view bytes);
    // The position report has come.
    bool answered() const { return column_ > 0; }
    // The wait is over: the caller's bytes without the answers, oldest
    // first, an answer cut short included as typed.
    std::string finish();

    Charset charset() const;
    // The terminal answered the Device Attributes as a VT-class one
    // (ESC [ ? ... c).
    bool vt() const { return vt_; }
    int column() const { return column_; }

    // After an unanswered wait: answers that come late, each whole within
    // `bytes`, are taken out of them. True when one was.
    bool strip_late(std::string &bytes);

private:
    void scan(bool final);

    std::string pending_;   // not yet known to be typed or an answer
    std::string typed_;
    int column_ = 0;        // of the position report, 0 before it
    bool vt_ = false;
};

// The charset's name as the sysop's pages show it.
const char *probe_charset_name(TerminalProbe::Charset c);
