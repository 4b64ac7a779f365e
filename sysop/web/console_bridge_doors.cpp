#include "sysop/web/console_bridge_doors.h"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <set>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <nlohmann/json.hpp>

#include "pc/console_dir.h"
#include "pc/console_wire.h"
#include "sysop/door_text.h"
#include "sysop/web/console_bridge_connect.h"

namespace asio = boost::asio;
using Json = nlohmann::ordered_json;
using boost::system::error_code;

namespace {

// How long a door may take to answer a question: one that is ringing the
// speaker reads its socket between tones.
constexpr auto kAnswer = std::chrono::seconds(3);

std::string text_of(const Json &j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

bool rings(DoorState s) { return s == DoorState::PageRinging || s == DoorState::PagePrompt; }

}  // namespace

// A door's socket in a trusted directory, and what is known of it.
struct WebDoor {
    std::string path;
    ino_t inode = 0;
    uid_t owner = 0;
    bool gone = false;            // no longer listed: its handlers do nothing
    DoorSocketPtr watch;          // told of pages; the door's end closes it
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

// A question to a door: "nodes", answered by "state".
struct WebDoorList::Question {
    explicit Question(asio::io_context &io) : timer(io) {}
    DoorSocketPtr sock;
    asio::steady_timer timer;
    wire::Reader reader;
    std::string ask;
    std::array<char, 1024> buf{};
};

WebDoorList::WebDoorList(asio::io_context &io, ToolDirs dirs, Events events)
    : io_(io), dirs_(std::move(dirs)), events_(std::move(events)) {}

WebDoorList::~WebDoorList() { shutdown(); }

std::string WebDoorList::nodes_message() const {
    std::vector<const WebDoor *> listed;
    std::set<std::string> problems;
    for (const auto &[path, d] : doors_) {
        if (d->known && d->watch) listed.push_back(d.get());
        if (!d->refusal.empty()) problems.insert(door_text(d->refusal));
    }
    for (const auto &[dir, p] : dir_problems_) problems.insert(door_text(p));
    std::stable_sort(listed.begin(), listed.end(),
                     [](const WebDoor *a, const WebDoor *b) { return a->info.node < b->info.node; });
    Json nodes = Json::array();
    for (const WebDoor *d : listed) {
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

bool WebDoorList::find(int node, std::string &path, uid_t &owner) const {
    const WebDoor *door = nullptr;
    for (const auto &[p, d] : doors_)
        if (d->known && d->watch && d->info.node == node && (!door || d->path < door->path)) door = d.get();
    if (!door) return false;
    path = door->path;
    owner = door->owner;
    return true;
}

bool WebDoorList::unsettled() const {
    for (const auto &[path, d] : doors_)
        if (!d->known && (d->connecting || d->asking)) return true;
    return false;
}

void WebDoorList::shutdown() {
    std::vector<DoorPtr> all;
    for (auto &[path, d] : doors_) all.push_back(d);
    for (const DoorPtr &d : all) drop(d);
}

void WebDoorList::drop(const DoorPtr &d) {
    d->gone = true;
    close_door_socket(d->watch);
    auto it = doors_.find(d->path);
    if (it != doors_.end() && it->second == d) doors_.erase(it);
}

void WebDoorList::scan() {
    std::map<std::string, ino_t> seen;
    std::map<std::string, uid_t> owners;
    for (const std::string &dir : dirs_.dirs) {
        uid_t owner = 0;
        std::string error;
        bool missing = false;
        if (!console_dir_trusted(dir, owner, error, &missing)) {
            if (!missing || dirs_.named) dir_problems_[dir] = error;
            else dir_problems_.erase(dir);
            continue;
        }
        dir_problems_.erase(dir);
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
    for (const auto &[path, d] : doors_) {
        auto it = seen.find(path);
        // A socket made again under the same name is a new door (a door of
        // that node taking over from an orphan).
        if (it == seen.end() || it->second != d->inode || owners[path] != d->owner) old.push_back(d);
    }
    for (const DoorPtr &d : old) drop(d);
    for (const auto &[path, inode] : seen) {
        DoorPtr &d = doors_[path];
        if (!d) {
            d = std::make_shared<WebDoor>();
            d->path = path;
            d->inode = inode;
            d->owner = owners[path];
        }
        if (d->watch) ask(d);
        else if (!d->connecting) start_watch(d);
    }
    events_.changed();
}

void WebDoorList::start_watch(const DoorPtr &d) {
    d->connecting = true;
    connect_door(io_, d->path, d->owner,
                 [w = weak_from_this(), d](DoorSocketPtr sock, const std::string &error, bool stale) {
                     auto self = w.lock();
                     if (!self || d->gone) {
                         close_door_socket(sock);
                         return;
                     }
                     d->connecting = false;
                     if (!sock) {
                         // Stale, or not listening yet: looked at again at the
                         // next scan. A refusal is told.
                         d->refusal = stale ? "" : error;
                         self->events_.changed();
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

void WebDoorList::read_watch(const DoorPtr &d) {
    d->watch->async_read_some(asio::buffer(d->buf), [w = weak_from_this(), d](const error_code &ec, size_t n) {
        auto self = w.lock();
        if (!self || d->gone) return;
        if (ec) {  // the door ended
            self->drop(d);
            self->events_.changed();
            return;
        }
        std::string ignored;
        d->reader.feed(std::string_view(d->buf.data(), n), ignored);
        for (const wire::Fields &m : d->reader.take())
            if (m[0] == "page" && m.size() == 4) self->paged(d, m);
        if (!d->gone) self->read_watch(d);
    });
}

void WebDoorList::paged(const DoorPtr &d, const wire::Fields &m) {
    int node = d->info.node;
    if (!d->known) wire::number(m[1], 0, 65535, node);
    d->reason = door_text(m[3]);
    d->reason_since = d->asked;
    // Its state now, so the list shows it ringing.
    if (d->asking) d->ask_again = true;
    else ask(d);
    events_.paged(text_of(Json{{"t", "page"}, {"node", node}, {"user", door_text(m[2])}, {"reason", d->reason}}));
}

void WebDoorList::ask(const DoorPtr &d) {
    if (d->asking || d->gone) return;
    d->asking = true;
    d->ask_again = false;
    const uint64_t seq = ++d->asked;
    connect_door(io_, d->path, d->owner, [w = weak_from_this(), d, seq](DoorSocketPtr sock, const std::string &, bool) {
        auto self = w.lock();
        if (!self || d->gone) {
            close_door_socket(sock);
            return;
        }
        if (!sock) {
            self->answered(d);
            return;
        }
        auto q = std::make_shared<Question>(self->io_);
        q->sock = sock;
        q->ask = wire::message({"nodes"});
        asio::async_write(*sock, asio::buffer(q->ask), [q](const error_code &, size_t) {});
        q->timer.expires_after(kAnswer);
        q->timer.async_wait([q](const error_code &ec) {
            if (!ec) close_door_socket(q->sock);
        });
        self->read_answer(d, q, seq);
    });
}

void WebDoorList::read_answer(const DoorPtr &d, const std::shared_ptr<Question> &q, uint64_t seq) {
    q->sock->async_read_some(asio::buffer(q->buf), [w = weak_from_this(), d, q, seq](const error_code &ec, size_t n) {
        auto self = w.lock();
        if (!self || d->gone || ec) {
            q->timer.cancel();
            if (self && !d->gone) self->answered(d);
            return;
        }
        std::string ignored;
        q->reader.feed(std::string_view(q->buf.data(), n), ignored);
        for (const wire::Fields &m : q->reader.take()) {
            LiveDoor info;
            if (!door_state(m, d->path, d->owner, info)) continue;
            d->known = true;
            d->info = info;
            if (!rings(info.state) && seq > d->reason_since) d->reason.clear();
            q->timer.cancel();
            close_door_socket(q->sock);
            self->answered(d);
            return;
        }
        self->read_answer(d, q, seq);
    });
}

void WebDoorList::answered(const DoorPtr &d) {
    d->asking = false;
    if (d->ask_again) ask(d);
    events_.changed();
}
