// The doors the console bridge knows of, found as `nodes` and `watch` find
// them (sysop/live_doors.h): the sockets in the trusted console directories,
// each served by the directory's user. Each door has a watch connection,
// which tells its pages and closes when it ends, and is asked how it is
// ("nodes") at every scan. Refused directories and sockets are the list's
// problems. Nothing here waits: every connection is asynchronous.
#pragma once
#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "sysop/live_doors.h"

struct WebDoor;

class WebDoorList : public std::enable_shared_from_this<WebDoorList> {
public:
    struct Events {
        std::function<void()> changed;                       // the list may read otherwise now
        std::function<void(const std::string &json)> paged;  // a "page" message for the browsers
    };
    WebDoorList(boost::asio::io_context &io, ToolDirs dirs, Events events);
    ~WebDoorList();

    // The directories as they are now: new sockets watched, vanished ones
    // forgotten, every watched door asked how it is.
    void scan();
    // The "nodes" message: the doors that said how they are, by node.
    std::string nodes_message() const;
    // The socket of the node's door and the user it must run as; false when
    // no listed door has that node.
    bool find(int node, std::string &path, uid_t &owner) const;
    // A door was found that has not said yet which node it is.
    bool unsettled() const;
    // Every connection closed; nothing more is told.
    void shutdown();

private:
    using DoorPtr = std::shared_ptr<WebDoor>;
    struct Question;
    void drop(const DoorPtr &d);
    void start_watch(const DoorPtr &d);
    void read_watch(const DoorPtr &d);
    void paged(const DoorPtr &d, const wire::Fields &m);
    void ask(const DoorPtr &d);
    void read_answer(const DoorPtr &d, const std::shared_ptr<Question> &q, uint64_t seq);
    void answered(const DoorPtr &d);

    boost::asio::io_context &io_;
    ToolDirs dirs_;
    Events events_;
    std::map<std::string, DoorPtr> doors_;                 // by socket path
    std::map<std::string, std::string> dir_problems_;      // by directory
};
