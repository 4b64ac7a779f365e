// The caller over TCP: a connection back to the BBS (which listens on a
// temporary port and names it on the door's command line), or one caller
// accepted on a listening socket for trying the door out.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "kit/line/fd_line.h"

class TcpLine : public FdLine {
public:
    // Connects to host:port. Null with `error` set when that fails.
    static std::unique_ptr<TcpLine> connect(const std::string &host, const std::string &port,
                                            FdLineOptions options, std::string &error);

    // Listens on address:port (numeric address, "" = 127.0.0.1), waits for
    // one caller, then closes the listening socket. `listening` is told the
    // port once the socket listens (port "0" picks a free one). With telnet
    // on, WILL ECHO and WILL SGA go out at once.
    static std::unique_ptr<TcpLine> accept_one(const std::string &address, const std::string &port,
                                               FdLineOptions options,
                                               const std::function<void(int port)> &listening,
                                               std::string &error);

private:
    TcpLine(int fd, FdLineOptions options) : FdLine(fd, fd, options) {}
};
