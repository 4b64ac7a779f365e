#include "kit/line/telnet.h"

using namespace telnet;

// Our side: we echo the caller's typing ourselves and want character-at-a-time
// mode; 8-bit output is welcome.
bool TelnetFilter::we_want(uint8_t opt) {
    return opt == OPT_ECHO || opt == OPT_SGA || opt == OPT_BINARY;
}

// The caller's side: local echo (it would double every key) and line mode
// stay off; the rest we either use or can ignore safely.
bool TelnetFilter::he_may(uint8_t opt) {
    return opt == OPT_SGA || opt == OPT_BINARY || opt == OPT_NAWS || opt == OPT_TTYPE;
}

void TelnetFilter::reply(uint8_t cmd, uint8_t opt) {
    replies_.push_back(static_cast<char>(IAC));
    replies_.push_back(static_cast<char>(cmd));
    replies_.push_back(static_cast<char>(opt));
}

void TelnetFilter::announce() {
    for (uint8_t opt : {OPT_ECHO, OPT_SGA}) {
        if (us_[opt] == Q::No) {
            us_[opt] = Q::WantYes;
            reply(WILL, opt);
        }
    }
}

// Answers follow the "Q method": a request that matches the current state, or
// that answers one of ours, gets no reply; a refusal is sent once per option.
void TelnetFilter::negotiate(uint8_t cmd, uint8_t opt) {
    switch (cmd) {
    case WILL:
        switch (him_[opt]) {
        case Q::No:
            if (he_may(opt)) {
                him_[opt] = Q::Yes;
                reply(DO, opt);
            } else if (!refused_him_[opt]) {
                refused_him_[opt] = true;
                reply(DONT, opt);
            }
            break;
        case Q::Yes: break;
        case Q::WantNo: him_[opt] = Q::No; break;
        case Q::WantYes: him_[opt] = Q::Yes; break;
        }
        break;
    case WONT:
        if (him_[opt] == Q::Yes) reply(DONT, opt);
        him_[opt] = Q::No;
        break;
    case DO:
        switch (us_[opt]) {
        case Q::No:
            if (we_want(opt)) {
                us_[opt] = Q::Yes;
                reply(WILL, opt);
            } else if (!refused_us_[opt]) {
                refused_us_[opt] = true;
                reply(WONT, opt);
            }
            break;
        case Q::Yes: break;
        case Q::WantNo: us_[opt] = Q::No; break;
        case Q::WantYes: us_[opt] = Q::Yes; break;
        }
        break;
    case DONT:
        if (us_[opt] == Q::Yes) reply(WONT, opt);
        us_[opt] = Q::No;
        break;
    }
}

void TelnetFilter::end_subneg() {
    if (sb_overflow_ || sb_.empty()) return;
    const auto *b = reinterpret_cast<const uint8_t *>(sb_.data());
    uint8_t opt = b[0];
    if (opt == OPT_NAWS && sb_.size() >= 5) {
        cols_ = (b[1] << 8) | b[2];
        rows_ = (b[3] << 8) | b[4];
    } else if (opt == OPT_TTYPE && sb_.size() >= 2 && b[1] == 0) {
        std::string name;
        for (size_t i = 2; i < sb_.size() && name.size() < 40; ++i)
            if (b[i] >= 0x20 && b[i] < 0x7F) name.push_back(static_cast<char>(b[i]));
        ttype_ = name;
    }
}

// Data bytes pass as they are, line ends too: CR LF and telnet's CR NUL
// (a bare CR, RFC 854) are one Enter in the key decoder, on this line as on
// any other, and a NUL the filter took away there would leave a DoorWay
// key's NUL looking like the CR's own.
void TelnetFilter::data_byte(uint8_t c, std::string &out) { out.push_back(static_cast<char>(c)); }

std::string TelnetFilter::input(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        uint8_t c = static_cast<uint8_t>(ch);
        switch (state_) {
        case State::Data:
            if (c == IAC) state_ = State::Iac;
            else data_byte(c, out);
            break;
        case State::SbIac:
            if (c == IAC) {
                if (sb_.size() < kMaxSubneg) sb_.push_back(static_cast<char>(c));
                else sb_overflow_ = true;
                state_ = State::Sb;
                break;
            }
            end_subneg();
            if (c == SE) {
                state_ = State::Data;
                break;
            }
            // IAC and a command inside a sub-negotiation: the SE was lost.
            // End it here and take the command as it stands, so a broken
            // client cannot swallow all further input.
            [[fallthrough]];
        case State::Iac:
            state_ = State::Data;
            if (c == IAC) data_byte(c, out);
            else if (c >= WILL && c <= DONT) {
                verb_ = c;
                state_ = State::Option;
            } else if (c == SB) {
                sb_.clear();
                sb_overflow_ = false;
                state_ = State::Sb;
            } else if (c == EC) {
                out.push_back('\b');
            }
            // NOP, GA, DM, AO, AYT, IP, BRK, EL and unknown bytes: dropped.
            break;
        case State::Option:
            negotiate(verb_, c);
            state_ = State::Data;
            break;
        case State::Sb:
            if (c == IAC) state_ = State::SbIac;
            else if (sb_.size() < kMaxSubneg) sb_.push_back(static_cast<char>(c));
            else sb_overflow_ = true;
            break;
        }
    }
    return out;
}

std::string TelnetFilter::take_replies() {
    std::string r;
    r.swap(replies_);
    return r;
}

std::string TelnetFilter::escape(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 8);
    for (char c : bytes) {
        out.push_back(c);
        if (static_cast<uint8_t>(c) == IAC) out.push_back(c);
    }
    return out;
}
