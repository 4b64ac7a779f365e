// `quortela watch`: the sysop's pager. Waits, without using the processor,
// until any door starts a page; rings the terminal's bell, says who pages
// and why, and attaches to that node, so the sysop takes the call with C.
// After the attach it waits again. Ctrl-C leaves.
//
// Doors are found by their sockets in the console directories: those there
// at the start, and every one made later (inotify). Each is asked to tell of
// its pages ("watch"); a door that ends closes its socket. A directory that
// is not there yet is waited for, never made: it is the door's to make, as
// its user. Directories and doors are trusted as sysop/live_doors.h says.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pc/console_dir.h"
#include "pc/console_wire.h"
#include "sysop/attach_session.h"
#include "sysop/door_text.h"
#include "sysop/live_doors.h"
#include "sysop/sysop.h"

namespace {

// How often a directory that is missing (or refused) is looked at again.
constexpr int kRecheckMs = 1000;

struct Watched {
    std::string path;
    uid_t owner = 0;
    wire::Reader reader;
};

// One console directory the tool looks at.
struct Place {
    std::string dir;
    uid_t owner = 0;
    int wd = -1;          // its inotify watch while it is trusted
    std::string said;     // the last refusal told, so it is told once
};

class Watch {
public:
    explicit Watch(ToolDirs dirs) : named_(dirs.named) {
        for (const std::string &d : dirs.dirs) {
            Place p;
            p.dir = d;
            places_.push_back(p);
        }
    }
    ~Watch() {
        for (auto &[fd, w] : doors_) close(fd);
        if (notify_ >= 0) close(notify_);
    }

    bool start(std::string &error) {
        notify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (notify_ < 0) {
            error = std::string("quortela watch: inotify: ") + std::strerror(errno);
            return false;
        }
        for (Place &p : places_) {
            bool missing = false;
            std::string why;
            if (look_at(p, missing, why) || missing || !named_) continue;
            error = "quortela watch: " + why;
            return false;
        }
        return true;
    }

    // Waits for the next page; false when the tool must end.
    bool next_page(std::string &path, uid_t &owner, wire::Fields &page) {
        for (;;) {
            bool waiting = false;
            for (const Place &p : places_) waiting = waiting || p.wd < 0;
            std::vector<struct pollfd> fds = {{notify_, POLLIN, 0}};
            for (auto &[fd, w] : doors_) fds.push_back({fd, POLLIN, 0});
            int rc = poll(fds.data(), fds.size(), waiting ? kRecheckMs : -1);
            if (rc < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (waiting) {
                bool missing;
                std::string why;
                for (Place &p : places_)
                    if (p.wd < 0) look_at(p, missing, why);
            }
            if (fds[0].revents) notified();
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                int fd = fds[i].fd;
                char buf[1024];
                ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                if (n <= 0) {  // the door ended
                    close(fd);
                    doors_.erase(fd);
                    continue;
                }
                Watched &w = doors_[fd];
                std::string ignored;
                w.reader.feed(std::string_view(buf, static_cast<size_t>(n)), ignored);
                for (const wire::Fields &m : w.reader.take()) {
                    if (m[0] == "page" && m.size() == 4) {
                        path = w.path;
                        owner = w.owner;
                        page = m;
                        return true;
                    }
                }
            }
        }
    }

    // Doors that started while the sysop was attached are picked up too.
    void scan() {
        for (Place &p : places_)
            if (p.wd >= 0) scan(p);
    }

private:
    // Starts watching a place once it is there and trusted; true when it is
    // watched. A refusal is told once.
    bool look_at(Place &p, bool &missing, std::string &why) {
        if (p.wd >= 0) return true;
        missing = false;
        if (!console_dir_trusted(p.dir, p.owner, why, &missing)) {
            if (why != p.said && (!missing || named_)) {
                std::fprintf(stderr, "quortela watch: %s%s\n", why.c_str(),
                             missing ? "; waiting for it to appear" : "");
                std::fflush(stderr);
            }
            p.said = why;
            return false;
        }
        p.wd = inotify_add_watch(notify_, p.dir.c_str(),
                                 IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                     IN_DONT_FOLLOW);
        if (p.wd < 0) {
            why = "cannot watch " + p.dir + ": " + std::strerror(errno);
            if (why != p.said) std::fprintf(stderr, "quortela watch: %s\n", why.c_str());
            p.said = why;
            return false;
        }
        if (!p.said.empty()) {
            std::fprintf(stderr, "quortela watch: watching %s\n", p.dir.c_str());
            std::fflush(stderr);
        }
        p.said.clear();
        scan(p);
        return true;
    }

    void scan(Place &p) {
        DIR *d = opendir(p.dir.c_str());
        if (!d) return;
        while (struct dirent *e = readdir(d))
            if (is_node_socket(e->d_name)) add(p, p.dir + "/" + e->d_name);
        closedir(d);
    }

    void notified() {
        alignas(struct inotify_event) char buf[4096];
        ssize_t n;
        while ((n = read(notify_, buf, sizeof buf)) > 0) {
            for (char *c = buf; c < buf + n;) {
                auto *ev = reinterpret_cast<struct inotify_event *>(c);
                c += sizeof *ev + ev->len;
                for (Place &p : places_) {
                    if (p.wd != ev->wd) continue;
                    if (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                        // The directory went: waited for again.
                        inotify_rm_watch(notify_, p.wd);
                        p.wd = -1;
                    } else if (ev->len && is_node_socket(ev->name)) {
                        // A socket put in place now is a new door, even under
                        // the name of one still watched: a door of the same
                        // node that takes over from an orphan, which ends a
                        // little later.
                        add(p, p.dir + "/" + ev->name, true);
                    }
                }
            }
        }
    }

    void add(const Place &p, const std::string &path, bool replaced = false) {
        for (auto it = doors_.begin(); it != doors_.end(); ++it) {
            if (it->second.path != path) continue;
            if (!replaced) return;
            close(it->first);
            doors_.erase(it);
            break;
        }
        std::string why;
        bool stale = true;
        int fd = connect_trusted(path, p.owner, why, &stale);
        if (fd < 0) {
            // Stale, or the door is not listening yet: nothing to say. A
            // socket served by someone else, or out of reach, is told of once.
            if (!stale && refused_.insert(why).second) {
                std::fprintf(stderr, "quortela watch: %s\n", why.c_str());
                std::fflush(stderr);
            }
            return;
        }
        std::string hello = wire::message({"watch"});
        if (send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size())) {
            close(fd);
            return;
        }
        doors_[fd].path = path;
        doors_[fd].owner = p.owner;
    }

    bool named_;
    std::vector<Place> places_;
    int notify_ = -1;
    std::map<int, Watched> doors_;
    std::set<std::string> refused_;
};

}  // namespace

int sysop_watch(int argc, char **argv) {
    ToolDirs dirs;
    std::string error;
    if (!tool_console_dirs(argc, argv, dirs, error)) {
        std::fprintf(stderr, "quortela watch: %s\n", error.c_str());
        return 2;
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: quortela watch [--dir=DIR | --user=USER]\n");
        return 2;
    }
    Watch watch(dirs);
    if (!watch.start(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (;;) {
        std::printf("Waiting for a page (Ctrl-C leaves)...\n");
        std::fflush(stdout);
        std::string path;
        uid_t owner = 0;
        wire::Fields page;
        if (!watch.next_page(path, owner, page)) return 1;
        std::printf("\aNode %s: %s pages: %s\n", door_text(page[1]).c_str(), door_text(page[2]).c_str(),
                    door_text(page[3]).c_str());
        std::fflush(stdout);
        std::string message;
        AttachEnd end = attach_session(path, owner, message);
        report_attach_end(end, message);
        if (end == AttachEnd::Signalled || end == AttachEnd::TerminalGone) return 1;
        watch.scan();
    }
}
