// `quortela watch`: the sysop's pager. Waits, without using the processor,
// until any door starts a page; rings the terminal's bell, says who pages
// and why, and attaches to that node, so the sysop takes the call with C.
// After the attach it waits again. Ctrl-C leaves.
//
// Doors are found by their sockets in the console directory: those there at
// the start, and every one made later (inotify). Each is asked to tell of
// its pages ("watch"); a door that ends closes its socket.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <map>
#include <string>
#include <vector>

#include "pc/console_dir.h"
#include "pc/console_wire.h"
#include "sysop/attach_session.h"
#include "sysop/live_doors.h"
#include "sysop/sysop.h"

namespace {

bool socket_name(const std::string &name) {
    return name.rfind("node", 0) == 0 && name.size() >= 10 &&
           name.compare(name.size() - 5, 5, ".sock") == 0;
}

struct Watched {
    std::string path;
    wire::Reader reader;
};

class Watch {
public:
    explicit Watch(std::string dir) : dir_(std::move(dir)) {}
    ~Watch() {
        for (auto &[fd, w] : doors_) close(fd);
        if (notify_ >= 0) close(notify_);
    }

    bool start(std::string &error) {
        if (!console_dir_watchable(dir_, error)) {
            error = "quortela watch: " + error;
            return false;
        }
        notify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (notify_ < 0 || inotify_add_watch(notify_, dir_.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
            error = "quortela watch: cannot watch " + dir_ + ": " + std::strerror(errno);
            return false;
        }
        scan();
        return true;
    }

    // Waits for the next page; false when the tool must end.
    bool next_page(std::string &path, wire::Fields &page) {
        for (;;) {
            std::vector<struct pollfd> fds = {{notify_, POLLIN, 0}};
            for (auto &[fd, w] : doors_) fds.push_back({fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (fds[0].revents) new_sockets();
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
                        page = m;
                        return true;
                    }
                }
            }
        }
    }

    // Doors that started while the sysop was attached are picked up too.
    void scan() {
        DIR *d = opendir(dir_.c_str());
        if (!d) return;
        while (struct dirent *e = readdir(d))
            if (socket_name(e->d_name)) add(dir_ + "/" + e->d_name);
        closedir(d);
    }

private:
    void new_sockets() {
        alignas(struct inotify_event) char buf[4096];
        ssize_t n;
        while ((n = read(notify_, buf, sizeof buf)) > 0) {
            for (char *p = buf; p < buf + n;) {
                auto *ev = reinterpret_cast<struct inotify_event *>(p);
                // A socket put in place now is a new door, even under the
                // name of one still watched: a door of the same node that
                // takes over from an orphan, which ends a little later.
                if (ev->len && socket_name(ev->name)) add(dir_ + "/" + ev->name, true);
                p += sizeof *ev + ev->len;
            }
        }
    }

    void add(const std::string &path, bool replaced = false) {
        for (auto it = doors_.begin(); it != doors_.end(); ++it) {
            if (it->second.path != path) continue;
            if (!replaced) return;
            close(it->first);
            doors_.erase(it);
            break;
        }
        int fd = connect_console(path);
        if (fd < 0) return;  // stale, or the door is not listening yet
        std::string hello = wire::message({"watch"});
        if (send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size())) {
            close(fd);
            return;
        }
        doors_[fd].path = path;
    }

    std::string dir_;
    int notify_ = -1;
    std::map<int, Watched> doors_;
};

}  // namespace

int sysop_watch(int argc, char **argv) {
    std::string dir = tool_console_dir(argc, argv);
    if (argc != 1) {
        std::fprintf(stderr, "usage: quortela watch [--dir=DIR]\n");
        return 2;
    }
    Watch watch(dir);
    std::string error;
    if (!watch.start(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (;;) {
        std::printf("Waiting for a page (Ctrl-C leaves)...\n");
        std::fflush(stdout);
        std::string path;
        wire::Fields page;
        if (!watch.next_page(path, page)) return 1;
        std::printf("\aNode %s: %s pages: %s\n", page[1].c_str(), page[2].c_str(), page[3].c_str());
        std::fflush(stdout);
        std::string message;
        AttachEnd end = attach_session(path, message);
        report_attach_end(end, message);
        if (end == AttachEnd::Signalled) return 1;
        watch.scan();
    }
}
