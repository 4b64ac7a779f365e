#include "sysop/web/console_bridge.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <nlohmann/json.hpp>

#include "pc/console_dir.h"
#include "pc/console_wire.h"
#include "sysop/door_text.h"
#include "sysop/web/cell_view.h"
#include "sysop/web/cell_view_update.h"
#include "sysop/web/web_keys.h"

namespace asio = boost::asio;
using Json = nlohmann::ordered_json;
using Socket = asio::local::stream_protocol::socket;
using SocketPtr = std::shared_ptr<Socket>;
using boost::system::error_code;

namespace {

// The doors are looked for again this often while a browser looks.
constexpr auto kRescan = std::chrono::seconds(1);
// How long a door may take to answer a question: one that is ringing the
// speaker reads its socket between tones.
constexpr auto kAnswer = std::chrono::seconds(3);
// Keys for a door that reads nothing: beyond this they are dropped.
constexpr size_t kMaxToDoor = 1 << 16;

void close_quietly(const SocketPtr &sock) {
    error_code ignored;
    if (sock) sock->close(ignored);
}

std::string text_of(const Json &j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string error_message(const std::string &text) {
    return text_of(Json{{"t", "error"}, {"text", door_text(text)}});
}

// Connects to a door's socket without waiting and trusts it as
// connect_trusted() does, the peer's credentials looked at the moment the
// connection stands. `done` gets the socket, or null and why not.
using Connected = std::function<void(SocketPtr, const std::string &error, bool stale)>;

void connect_door(asio::io_context &io, const std::string &path, uid_t owner, Connected done) {
    sockaddr_un addr;
    std::string error;
    int fd = -1;
    if (console_socket_address(path, addr, error)) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) error = std::string("console socket: ") + std::strerror(errno);
    }
    if (fd < 0) {
        asio::post(io, [done, error] { done(nullptr, error, false); });
        return;
    }
    auto sock = std::make_shared<Socket>(io);
    error_code ec;
    sock->assign(asio::local::stream_protocol(), fd, ec);
    if (ec) {
        close(fd);
        asio::post(io, [done] { done(nullptr, "console socket: cannot use it", false); });
        return;
    }
    sock->async_connect(asio::local::stream_protocol::endpoint(path),
                        [sock, path, owner, done](const error_code &ec) {
                            if (ec) {
                                bool stale = true;
                                std::string why = connect_failure(path, ec.value(), &stale);
                                done(nullptr, why, stale);
                                return;
                            }
                            std::string refusal = peer_refusal(sock->native_handle(), path, owner);
                            if (!refusal.empty()) {
                                close_quietly(sock);
                                done(nullptr, refusal, false);
                                return;
                            }
                            done(sock, "", false);
                        });
}

bool rings(DoorState s) { return s == DoorState::PageRinging || s == DoorState::PagePrompt; }

// A door's socket in a trusted directory, and what the bridge knows of it.
struct Door {
    std::string path;
    ino_t inode = 0;
    uid_t owner = 0;
    bool gone = false;            // no longer listed: its handlers do nothing
    SocketPtr watch;              // told of pages; the door's end closes it
    bool connecting = false;
    std::string refusal;          // why it is not trusted
    wire::Reader reader;
    std::array<char, 1024> buf{};
    bool known = false;           // it has answered a question
    LiveDoor info;
    bool asking = false, ask_again = false;
    uint64_t asked = 0;           // questions begun
    std::string reason;           // the page's, while it rings or prompts
    uint64_t reason_since = 0;    // only a question begun after the page clears it
};
using DoorPtr = std::shared_ptr<Door>;

// A question to a door: "nodes", answered by "state".
struct Question {
    explicit Question(asio::io_context &io) : timer(io) {}
    SocketPtr sock;
    asio::steady_timer timer;
    wire::Reader reader;
    std::string ask;
    std::array<char, 1024> buf{};
};

// One browser's view of one door's console.
struct View {
    BrowserClient *browser = nullptr;
    int node = 0;
    bool closed = false;
    SocketPtr sock;
    CellView cells;
    CellViewUpdate sent;
    wire::Reader reader;
    std::string to_door, writing;
    std::array<char, 16384> buf{};

    void close() {
        closed = true;
        close_quietly(sock);
    }
};
using ViewPtr = std::shared_ptr<View>;

}  // namespace

struct ConsoleBridge::Impl : std::enable_shared_from_this<ConsoleBridge::Impl> {
    Impl(asio::io_context &io, ToolDirs dirs) : io(io), dirs(std::move(dirs)), timer(io) {}

    asio::io_context &io;
    ToolDirs dirs;
    asio::steady_timer timer;
    bool ticking = false;
    std::vector<BrowserClient *> browsers;
    std::map<BrowserClient *, ViewPtr> views;
    std::map<BrowserClient *, int> pending;        // opens waiting for the doors' answers
    std::map<std::string, DoorPtr> doors;          // by socket path
    std::map<std::string, std::string> dir_problems;
    std::string last_nodes;

    bool joined(BrowserClient *c) const { return std::find(browsers.begin(), browsers.end(), c) != browsers.end(); }

    // A browser's send may make the server let it go (leave() from inside
    // send): every send looks first whether it is still there.
    void tell(BrowserClient *c, std::string json) {
        if (joined(c)) c->send(std::move(json));
    }
    void tell_all(const std::string &json) {
        std::vector<BrowserClient *> all = browsers;
        for (BrowserClient *c : all) tell(c, json);
    }

    // --- the node list ---------------------------------------------------

    std::string nodes_message() const {
        std::vector<const Door *> listed;
        std::set<std::string> problems;
        for (const auto &[path, d] : doors) {
            if (d->known && d->watch) listed.push_back(d.get());
            if (!d->refusal.empty()) problems.insert(door_text(d->refusal));
        }
        for (const auto &[dir, p] : dir_problems) problems.insert(door_text(p));
        std::stable_sort(listed.begin(), listed.end(),
                         [](const Door *a, const Door *b) { return a->info.node < b->info.node; });
        Json nodes = Json::array();
        for (const Door *d : listed) {
            Json n = {{"node", d->info.node},
                      {"user", d->info.user},
                      {"state", wire::state_text(d->info.state)},
                      {"minutes", d->info.minutes_left},
                      {"sysop", d->info.sysop}};
            if (rings(d->info.state) && !d->reason.empty()) n["reason"] = d->reason;
            nodes.push_back(std::move(n));
        }
        Json problem_list = Json::array();
        for (const std::string &p : problems) problem_list.push_back(p);
        return text_of(Json{{"t", "nodes"}, {"nodes", std::move(nodes)}, {"problems", std::move(problem_list)}});
    }

    void publish() {
        std::string m = nodes_message();
        if (m != last_nodes) {
            last_nodes = m;
            tell_all(m);
        }
        settle();
    }

    void tick() {
        if (ticking) return;
        ticking = true;
        timer.expires_after(kRescan);
        timer.async_wait([w = weak_from_this()](const error_code &) {
            auto self = w.lock();
            if (!self) return;
            self->ticking = false;
            if (self->browsers.empty()) return;  // nobody looks: no work until one joins
            self->scan();
            self->tick();
        });
    }

    void drop(const DoorPtr &d) {
        d->gone = true;
        close_quietly(d->watch);
        auto it = doors.find(d->path);
        if (it != doors.end() && it->second == d) doors.erase(it);
    }

    // The directories and their sockets as they are now: new sockets are
    // watched, vanished ones forgotten, every watched door asked how it is.
    void scan() {
        std::map<std::string, ino_t> seen;
        std::map<std::string, uid_t> owners;
        for (const std::string &dir : dirs.dirs) {
            uid_t owner = 0;
            std::string error;
            bool missing = false;
            if (!console_dir_trusted(dir, owner, error, &missing)) {
                if (!missing || dirs.named) dir_problems[dir] = error;
                else dir_problems.erase(dir);
                continue;
            }
            dir_problems.erase(dir);
            DIR *d = opendir(dir.c_str());
            if (!d) continue;
            while (struct dirent *e = readdir(d)) {
                if (!is_node_socket(e->d_name)) continue;
                std::string path = dir + "/" + e->d_name;
                seen.emplace(path, e->d_ino);
                owners.emplace(path, owner);
            }
            closedir(d);
        }
        std::vector<DoorPtr> old;
        for (const auto &[path, d] : doors) {
            auto it = seen.find(path);
            // A socket made again under the same name is a new door (a
            // door of that node taking over from an orphan).
            if (it == seen.end() || it->second != d->inode || owners[path] != d->owner) old.push_back(d);
        }
        for (const DoorPtr &d : old) drop(d);
        for (const auto &[path, inode] : seen) {
            DoorPtr &d = doors[path];
            if (!d) {
                d = std::make_shared<Door>();
                d->path = path;
                d->inode = inode;
                d->owner = owners[path];
            }
            if (d->watch) ask(d);
            else if (!d->connecting) start_watch(d);
        }
        publish();
    }

    void start_watch(const DoorPtr &d) {
        d->connecting = true;
        connect_door(io, d->path, d->owner,
                     [w = weak_from_this(), d](SocketPtr sock, const std::string &error, bool stale) {
                         auto self = w.lock();
                         if (!self || d->gone) {
                             close_quietly(sock);
                             return;
                         }
                         d->connecting = false;
                         if (!sock) {
                             // Stale, or not listening yet: looked at again
                             // at the next scan. A refusal is told.
                             d->refusal = stale ? "" : error;
                             self->publish();
                             return;
                         }
                         d->refusal.clear();
                         d->watch = sock;
                         auto hello = std::make_shared<std::string>(wire::message({"watch"}));
                         asio::async_write(*sock, asio::buffer(*hello), [hello](const error_code &, size_t) {});
                         self->read_watch(d);
                         self->ask(d);
                     });
    }

    void read_watch(const DoorPtr &d) {
        d->watch->async_read_some(asio::buffer(d->buf), [w = weak_from_this(), d](const error_code &ec, size_t n) {
            auto self = w.lock();
            if (!self || d->gone) return;
            if (ec) {  // the door ended
                self->drop(d);
                self->publish();
                return;
            }
            std::string ignored;
            d->reader.feed(std::string_view(d->buf.data(), n), ignored);
            for (const wire::Fields &m : d->reader.take())
                if (m[0] == "page" && m.size() == 4) self->paged(d, m);
            self->read_watch(d);
        });
    }

    void paged(const DoorPtr &d, const wire::Fields &m) {
        int node = d->info.node;
        if (!d->known) wire::number(m[1], 0, 65535, node);
        d->reason = door_text(m[3]);
        d->reason_since = d->asked;
        tell_all(text_of(Json{{"t", "page"}, {"node", node}, {"user", door_text(m[2])}, {"reason", d->reason}}));
        // Its state now, so the list shows it ringing.
        if (d->asking) d->ask_again = true;
        else ask(d);
    }

    void ask(const DoorPtr &d) {
        if (d->asking || d->gone) return;
        d->asking = true;
        d->ask_again = false;
        const uint64_t seq = ++d->asked;
        connect_door(io, d->path, d->owner,
                     [w = weak_from_this(), d, seq](SocketPtr sock, const std::string &, bool) {
                         auto self = w.lock();
                         if (!self || d->gone) {
                             close_quietly(sock);
                             return;
                         }
                         if (!sock) {
                             self->answered(d);
                             return;
                         }
                         auto q = std::make_shared<Question>(self->io);
                         q->sock = sock;
                         q->ask = wire::message({"nodes"});
                         asio::async_write(*sock, asio::buffer(q->ask), [q](const error_code &, size_t) {});
                         q->timer.expires_after(kAnswer);
                         q->timer.async_wait([q](const error_code &ec) {
                             if (!ec) close_quietly(q->sock);
                         });
                         self->read_answer(d, q, seq);
                     });
    }

    void read_answer(const DoorPtr &d, const std::shared_ptr<Question> &q, uint64_t seq) {
        q->sock->async_read_some(asio::buffer(q->buf), [w = weak_from_this(), d, q, seq](const error_code &ec,
                                                                                          size_t n) {
            auto self = w.lock();
            if (!self || d->gone || ec) {
                q->timer.cancel();
                if (self && !d->gone) self->answered(d);
                return;
            }
            std::string ignored;
            q->reader.feed(std::string_view(q->buf.data(), n), ignored);
            for (const wire::Fields &m : q->reader.take()) {
                if (m[0] != "state" || m.size() != 6) continue;
                LiveDoor info;
                info.path = d->path;
                info.owner = d->owner;
                wire::number(m[1], 0, 65535, info.node);
                info.state = wire::state_from_text(m[2]);
                if (!wire::number(m[3], 0, 100000, info.minutes_left)) info.minutes_left = 0;
                info.sysop = m[4] == "1";
                info.user = door_text(m[5]);
                d->known = true;
                d->info = info;
                if (!rings(info.state) && seq > d->reason_since) d->reason.clear();
                q->timer.cancel();
                close_quietly(q->sock);
                self->answered(d);
                self->publish();
                return;
            }
            self->read_answer(d, q, seq);
        });
    }

    void answered(const DoorPtr &d) {
        d->asking = false;
        if (d->ask_again) ask(d);
        settle();
    }

    // --- one browser's console -----------------------------------------

    void close_view(BrowserClient *c) {
        pending.erase(c);
        auto it = views.find(c);
        if (it == views.end()) return;
        it->second->close();
        views.erase(it);
    }

    bool current(const ViewPtr &v) const {
        auto it = views.find(v->browser);
        return !v->closed && it != views.end() && it->second == v;
    }

    // Some door found has not yet said which node it is: the list may still
    // be short of the one a browser asks for.
    bool unsettled() const {
        for (const auto &[path, d] : doors)
            if (!d->known && (d->connecting || d->asking)) return true;
        return false;
    }

    // Opens that waited for the doors to answer, done once they have.
    void settle() {
        if (pending.empty()) return;
        std::map<BrowserClient *, int> waiting = pending;
        for (const auto &[c, node] : waiting) {
            auto it = pending.find(c);
            if (it == pending.end() || it->second != node) continue;
            if (find_door(node) || !unsettled()) {
                pending.erase(it);
                open(c, node);
            }
        }
    }

    const Door *find_door(int node) const {
        const Door *door = nullptr;
        for (const auto &[path, d] : doors)
            if (d->known && d->watch && d->info.node == node && (!door || d->path < door->path)) door = d.get();
        return door;
    }

    void open(BrowserClient *c, int node) {
        close_view(c);
        const Door *door = find_door(node);
        if (!door && unsettled()) {
            // A page opened by its link asks at once, before the doors found
            // on its join have answered.
            pending[c] = node;
            return;
        }
        if (!door) {
            tell(c, error_message("node " + std::to_string(node) + " has no door"));
            return;
        }
        auto v = std::make_shared<View>();
        v->browser = c;
        v->node = node;
        v->to_door = wire::message({"attach", std::to_string(CellView::kCols), std::to_string(CellView::kRows),
                                    wire::colours_text(wire::Colours::Ansi16)});
        views[c] = v;
        connect_door(io, door->path, door->owner,
                     [w = weak_from_this(), v](SocketPtr sock, const std::string &error, bool) {
                         auto self = w.lock();
                         if (!self || !self->current(v)) {
                             close_quietly(sock);
                             return;
                         }
                         if (!sock) {
                             self->views.erase(v->browser);
                             v->closed = true;
                             self->tell(v->browser, error_message(error));
                             return;
                         }
                         v->sock = sock;
                         self->flush(v);
                         self->read_view(v);
                     });
    }

    void read_view(const ViewPtr &v) {
        v->sock->async_read_some(asio::buffer(v->buf), [w = weak_from_this(), v](const error_code &ec, size_t n) {
            auto self = w.lock();
            if (!self || !self->current(v)) return;
            if (ec) {  // the door closed the socket
                self->close_view(v->browser);
                self->tell(v->browser, text_of(Json{{"t", "ended"}, {"node", v->node}}));
                return;
            }
            std::string screen;
            v->reader.feed(std::string_view(v->buf.data(), n), screen);
            v->cells.feed(screen);
            // One update for what this read brought, however many bytes.
            std::string update = v->sent.next(v->cells, v->node);
            if (!update.empty()) self->tell(v->browser, std::move(update));
            for (const wire::Fields &m : v->reader.take()) {
                if (!self->current(v)) return;
                if (m[0] == "detached" && m.size() == 2) {
                    self->close_view(v->browser);
                    self->tell(v->browser,
                               text_of(Json{{"t", "detached"}, {"node", v->node}, {"text", door_text(m[1])}}));
                    return;
                }
            }
            if (self->current(v)) self->read_view(v);
        });
    }

    void to_door(BrowserClient *c, std::string_view bytes) {
        auto it = views.find(c);
        if (it == views.end() || bytes.empty()) return;
        const ViewPtr &v = it->second;
        if (v->to_door.size() + bytes.size() > kMaxToDoor) return;
        v->to_door.append(bytes);
        flush(v);
    }

    void flush(const ViewPtr &v) {
        if (!v->sock || !v->writing.empty() || v->to_door.empty()) return;
        v->writing.swap(v->to_door);
        asio::async_write(*v->sock, asio::buffer(v->writing),
                          [w = weak_from_this(), v](const error_code &ec, size_t) {
                              auto self = w.lock();
                              if (!self || v->closed) return;
                              v->writing.clear();
                              if (!ec) self->flush(v);  // a broken socket is the reader's to tell
                          });
    }

    // --- the page's messages -------------------------------------------

    void receive(BrowserClient *c, std::string_view text) {
        if (!joined(c)) return;
        Json m = Json::parse(text.begin(), text.end(), nullptr, false);
        if (!m.is_object()) return;
        auto t = m.find("t");
        if (t == m.end() || !t->is_string()) return;
        const std::string &type = t->get_ref<const std::string &>();
        if (type == "open") {
            auto node = m.find("node");
            if (node == m.end() || !node->is_number_integer()) return;
            const bool fits = node->is_number_unsigned() ? node->get<uint64_t>() <= 65535
                                                         : node->get<int64_t>() >= 0 && node->get<int64_t>() <= 65535;
            if (fits) open(c, node->get<int>());
        } else if (type == "close") {
            close_view(c);
        } else if (type == "key") {
            auto key = m.find("key");
            if (key != m.end() && key->is_string()) to_door(c, web_key_bytes(key->get_ref<const std::string &>()));
        } else if (type == "text") {
            auto data = m.find("data");
            if (data != m.end() && data->is_string())
                to_door(c, web_text_bytes(data->get_ref<const std::string &>()));
        }
    }

    void shutdown() {
        for (auto &[c, v] : views) v->close();
        views.clear();
        pending.clear();
        std::vector<DoorPtr> all;
        for (auto &[path, d] : doors) all.push_back(d);
        for (const DoorPtr &d : all) drop(d);
        timer.cancel();
        browsers.clear();
    }
};

ConsoleBridge::ConsoleBridge(asio::io_context &io, ToolDirs dirs)
    : impl_(std::make_shared<Impl>(io, std::move(dirs))) {}

ConsoleBridge::~ConsoleBridge() { impl_->shutdown(); }

void ConsoleBridge::join(BrowserClient *c) {
    if (!c || impl_->joined(c)) return;
    impl_->browsers.push_back(c);
    impl_->tell(c, impl_->nodes_message());
    impl_->scan();
    impl_->tick();
}

void ConsoleBridge::leave(BrowserClient *c) {
    impl_->close_view(c);
    auto &b = impl_->browsers;
    b.erase(std::remove(b.begin(), b.end(), c), b.end());
}

void ConsoleBridge::receive(BrowserClient *c, std::string_view json) { impl_->receive(c, json); }
