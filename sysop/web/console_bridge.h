// The console bridge of `quortela web`: browsers on one side, the doors'
// console sockets on the other, on the web server's one io_context thread.
//
// It finds the doors as `nodes` and `watch` do, under the same trust rules
// (sysop/live_doors.h), and tells every joined browser the node list and
// each page that starts ringing. A browser that opens a node gets that
// door's console as `attach` does ("attach 80 25 16"): the door's bytes go
// into a terminal model of 80x25, and the browser is sent the cells that
// changed since what it was sent last. Its keys go back to the door.
//
// Nothing here waits on a door or a browser: sockets are asynchronous, and
// what goes to a browser is handed to BrowserClient::send (the server drops
// a browser that does not keep up).
//
// Messages, JSON text frames:
//   to the browser: {"t":"nodes",...} {"t":"page",...} {"t":"screen",...}
//                   {"t":"detached",...} {"t":"ended",...} {"t":"error",...}
//   from it:        {"t":"open","node":N} {"t":"close"}
//                   {"t":"key","key":NAME} {"t":"text","data":"..."}
// Anything malformed or unknown from a browser is ignored. A node's
// "reason" is in the list only while its page rings or prompts.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>

#include "sysop/live_doors.h"

// One browser connection, as the web server holds it.
class BrowserClient {
public:
    virtual ~BrowserClient() = default;
    // One text frame; the session drops a slow browser.
    virtual void send(std::string json) = 0;
};

class ConsoleBridge {
public:
    ConsoleBridge(boost::asio::io_context &io, ToolDirs dirs);
    ~ConsoleBridge();
    ConsoleBridge(const ConsoleBridge &) = delete;
    ConsoleBridge &operator=(const ConsoleBridge &) = delete;

    // Sends "nodes" at once, later "nodes" and "page" as they change.
    void join(BrowserClient *c);
    // Detaches its console if one is open; `c` is not used again.
    void leave(BrowserClient *c);
    // One of the page's messages; from a browser not joined, nothing. An
    // open that comes before the doors found at the join have said which
    // nodes they are waits for their answers.
    void receive(BrowserClient *c, std::string_view json);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};
