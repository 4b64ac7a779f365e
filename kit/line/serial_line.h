// A serial port: 8 data bits, no parity, one stop bit, RTS/CTS flow control
// at the call's rate; carrier is DCD, hanging up drops DTR.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <termios.h>

#include "kit/line/fd_line.h"

class SerialLine : public FdLine {
public:
    // Opens `device`; `bps` 0 keeps the port's own rate. Null with `error`
    // set when the device cannot be opened or is no terminal.
    static std::unique_ptr<SerialLine> open(const std::string &device, uint32_t bps,
                                            FdLineOptions options, std::string &error);
    ~SerialLine() override;
    void hangup() override;
    void restore() override;

    // The termios speed for a rate: the rate itself when it is a standard
    // one, else the nearest lower standard rate (50 at the least); the rate
    // chosen is stored in `chosen`.
    static speed_t speed_for(uint32_t bps, uint32_t &chosen);

protected:
    bool line_up() override;

private:
    SerialLine(int fd, const struct termios &saved, FdLineOptions options);
    struct termios saved_;
    bool restored_tio_ = false;
};
