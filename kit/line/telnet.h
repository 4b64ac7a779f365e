// Telnet on the caller's socket: strips commands and sub-negotiations from
// what the caller sends, answers option requests without ever starting a
// request/answer loop, and doubles IAC bytes on the way out. Pure: bytes in,
// bytes out; replies are queued for the line to send.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace telnet {
constexpr uint8_t IAC = 0xFF, DONT = 0xFE, DO = 0xFD, WONT = 0xFC, WILL = 0xFB, SB = 0xFA,
                  GA = 0xF9, EL = 0xF8, EC = 0xF7, AYT = 0xF6, AO = 0xF5, IP = 0xF4, BRK = 0xF3,
                  DM = 0xF2, NOP = 0xF1, SE = 0xF0;
constexpr uint8_t OPT_BINARY = 0, OPT_ECHO = 1, OPT_SGA = 3, OPT_TTYPE = 24, OPT_NAWS = 31,
                  OPT_LINEMODE = 34;
}  // namespace telnet

class TelnetFilter {
public:
    // Sub-negotiation data kept per command; longer ones are skipped.
    static constexpr size_t kMaxSubneg = 512;

    // Offers WILL ECHO and WILL SGA (for a caller we accepted ourselves; a BBS
    // that hands us its socket has negotiated already). The caller's DO
    // answers are confirmations and get no reply.
    void announce();

    // Caller's bytes in, key bytes out. Survives splits at any point.
    std::string input(std::string_view bytes);

    // Answers to queue for the caller (already in wire form), then cleared.
    std::string take_replies();

    // IAC doubling for output bytes.
    static std::string escape(std::string_view bytes);

    // What the caller told us (0 / "" while unknown).
    int window_cols() const { return cols_; }
    int window_rows() const { return rows_; }
    const std::string &terminal_type() const { return ttype_; }

    // Option state (true = enabled), our side and the caller's side.
    bool us_enabled(uint8_t opt) const { return us_[opt] == Q::Yes; }
    bool him_enabled(uint8_t opt) const { return him_[opt] == Q::Yes; }

private:
    enum class Q : uint8_t { No, Yes, WantNo, WantYes };
    enum class State : uint8_t { Data, Iac, Option, Sb, SbIac };

    static bool we_want(uint8_t opt);
    static bool he_may(uint8_t opt);
    void reply(uint8_t cmd, uint8_t opt);
    void negotiate(uint8_t cmd, uint8_t opt);
    void end_subneg();
    void data_byte(uint8_t c, std::string &out);

    State state_ = State::Data;
    uint8_t verb_ = 0;
    bool sb_overflow_ = false;
    std::string sb_;
    std::string replies_;
    Q us_[256] = {};
    Q him_[256] = {};
    bool refused_us_[256] = {};   // WONT already sent for an unwanted DO
    bool refused_him_[256] = {};  // DONT already sent for an unwanted WILL
    int cols_ = 0, rows_ = 0;
    std::string ttype_;
};
