/*
 * Keeps the descriptors of listening clients and sends them the page message, which page() builds
 * once and stores so that add() can repeat it to a client arriving mid-ring. A descriptor leaves
 * the list through group_.drop(), also on destruction, so the group must outlive this object.
 */
#include "pc/console_watchers.h"

#include "pc/console_wire.h"
#include "pc/poll_group.h"
#include "term/cp437.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

ConsoleWatchers::~ConsoleWatchers() { close_all(); }

void ConsoleWatchers::add(int fd, bool ringing) {
    // With `ringing` set but no page() call yet, there is nothing to send and the client is still
    // taken.
    if ((ringing && !page_.empty() && !tell(fd)) || fds_.size() >= kMaxWatchers) {
        group_.drop(fd);
        return;
    }
    fds_.push_back(fd);
}

bool ConsoleWatchers::has(int fd) const { return std::find(fds_.begin(), fds_.end(), fd) != fds_.end(); }

void ConsoleWatchers::read(int fd) {
    auto w = std::find(fds_.begin(), fds_.end(), fd);
    if (w == fds_.end()) return;
    char buf[256];
    ssize_t got = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        fds_.erase(w);
        group_.drop(fd);
    }
}

void ConsoleWatchers::page(const std::string &node, const std::string &user, const std::string &reason) {
    page_ = wire::message({"page", node, user, reason});
    // The caller's bytes as the screen shows them: no control byte reaches
    // the sysop's terminal.
    page_text_ = "Node " + node + ": ";
    for (unsigned char c : user) cp437_glyph_utf8(c, page_text_);
    page_text_ += " pages: ";
    for (unsigned char c : reason) cp437_glyph_utf8(c, page_text_);
    // The index moves on only past a watcher that is kept: erasing shifts the next one into slot
    // i.
    for (size_t i = 0; i < fds_.size();) {
        int w = fds_[i];
        if (tell(w)) {
            ++i;
            continue;
        }
        fds_.erase(fds_.begin() + static_cast<long>(i));  // not listening: closed
        group_.drop(w);
    }
}

bool ConsoleWatchers::tell(int fd) {
    // A partial send counts as failure, because the unsent rest is not kept anywhere. MSG_NOSIGNAL
    // turns a closed peer into an error instead of SIGPIPE.
    return send(fd, page_.data(), page_.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
           static_cast<ssize_t>(page_.size());
}

void ConsoleWatchers::close_all() {
    for (int w : fds_) group_.drop(w);
    fds_.clear();
}
