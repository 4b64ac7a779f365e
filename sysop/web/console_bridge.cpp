#include "sysop/web/console_bridge.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <nlohmann/json.hpp>

#include "pc/console_wire.h"
#include "sysop/door_text.h"
#include "sysop/web/cell_view.h"
#include "sysop/web/cell_view_update.h"
#include "sysop/web/console_bridge_connect.h"
#include "sysop/web/console_bridge_doors.h"
#include "sysop/web/web_keys.h"

namespace asio = boost::asio;
using Json = nlohmann::ordered_json;
using boost::system::error_code;

namespace {

// The doors are looked for again this often while a browser looks.
constexpr auto kRescan = std::chrono::seconds(1);
// Keys for a door that reads nothing: beyond this they are dropped.
constexpr size_t kMaxToDoor = 1 << 16;

std::string text_of(const Json &j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string error_message(const std::string &text) {
    return text_of(Json{{"t", "error"}, {"text", door_text(text)}});
}

// One browser's view of one door's console.
struct View {
    BrowserClient *browser = nullptr;
    int node = 0;
    bool closed = false;
    DoorSocketPtr sock;
    CellView cells;
    CellViewUpdate sent;
    wire::Reader reader;
    std::string to_door, writing;
    std::array<char, 16384> buf{};

    void close() {
        closed = true;
        close_door_socket(sock);
    }
};
using ViewPtr = std::shared_ptr<View>;

}  // namespace

struct ConsoleBridge::Impl : std::enable_shared_from_this<ConsoleBridge::Impl> {
    Impl(asio::io_context &io, ToolDirs dirs) : io(io), timer(io) {
        // The list lives only as long as this: its events come from its own
        // handlers, which do nothing once it is gone.
        doors = std::make_shared<WebDoorList>(
            io, std::move(dirs), WebDoorList::Events{[this] { publish(); }, [this](const std::string &m) { tell_all(m); }});
    }

    asio::io_context &io;
    asio::steady_timer timer;
    bool ticking = false;
    std::shared_ptr<WebDoorList> doors;
    std::vector<BrowserClient *> browsers;
    std::map<BrowserClient *, ViewPtr> views;
    std::map<BrowserClient *, int> pending;        // opens waiting for the doors' answers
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

    // The node list to every browser when it reads otherwise.
    void publish() {
        std::string m = doors->nodes_message();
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
            self->doors->scan();
            self->tick();
        });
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

    // Opens that waited for the doors to answer, done once they have.
    void settle() {
        if (pending.empty()) return;
        std::map<BrowserClient *, int> waiting = pending;
        for (const auto &[c, node] : waiting) {
            auto it = pending.find(c);
            if (it == pending.end() || it->second != node) continue;
            std::string path;
            uid_t owner;
            if (doors->find(node, path, owner) || !doors->unsettled()) {
                pending.erase(it);
                open(c, node);
            }
        }
    }

    void open(BrowserClient *c, int node) {
        close_view(c);
        std::string path;
        uid_t owner = 0;
        const bool found = doors->find(node, path, owner);
        if (!found && doors->unsettled()) {
            // A page opened by its link asks at once, before the doors found
            // on its join have answered.
            pending[c] = node;
            return;
        }
        if (!found) {
            tell(c, error_message("node " + std::to_string(node) + " has no door"));
            return;
        }
        auto v = std::make_shared<View>();
        v->browser = c;
        v->node = node;
        v->to_door = wire::message({"attach", std::to_string(CellView::kCols), std::to_string(CellView::kRows),
                                    wire::colours_text(wire::Colours::Ansi16)});
        views[c] = v;
        connect_door(io, path, owner,
                     [w = weak_from_this(), v](DoorSocketPtr sock, const std::string &error, bool) {
                         auto self = w.lock();
                         if (!self || !self->current(v)) {
                             close_door_socket(sock);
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
        doors->shutdown();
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
    impl_->tell(c, impl_->doors->nodes_message());
    impl_->doors->scan();
    impl_->tick();
}

void ConsoleBridge::leave(BrowserClient *c) {
    impl_->close_view(c);
    auto &b = impl_->browsers;
    b.erase(std::remove(b.begin(), b.end(), c), b.end());
}

void ConsoleBridge::receive(BrowserClient *c, std::string_view json) { impl_->receive(c, json); }
