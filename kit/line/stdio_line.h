// The caller on standard input and output, as most Linux BBSes start a
// native door (a pseudo-terminal they relay). A terminal on standard input is
// put into raw mode for the door's run and given back as it was.
#pragma once
#include <termios.h>

#include "kit/line/fd_line.h"

class StdioLine : public FdLine {
public:
    explicit StdioLine(FdLineOptions options, int in_fd = 0, int out_fd = 1);
    ~StdioLine() override;
    void restore() override;

private:
    bool raw_ = false;
    struct termios saved_ = {};
};
