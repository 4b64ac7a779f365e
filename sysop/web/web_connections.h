// The web server's connections: HTTP/1.1 (plain or TLS) and the WebSocket
// a logged-in page upgrades to. What they share is here; the connections
// themselves are templates over the stream (http_conn.h, ws_conn.h), each
// made for one stream in files of its own (web_connections_*.cpp,
// ws_conn_*.cpp, ws_accept_*.cpp): Beast's templates make those the
// longest compiles of the build, and apart they build side by side.
#pragma once
#include "sysop/web/web_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <functional>
#include <map>
#include <vector>

// A WebSocket as the server reaches it: to end it at stop, at its session's
// logout.
class WsLink {
public:
    virtual ~WsLink() = default;
    virtual void finish() = 0;
    virtual const std::string &session() const = 0;
};

// What the connections share with the server; they hold it, so it outlives
// the server while the io_context lets their handlers go.
struct ServerShared {
    WebApp *app = nullptr;
    ConsoleBridge *bridge = nullptr;
    bool tls = false;
    bool behind_proxy = false;
    bool stopped = false;
    size_t connections = 0;
    std::map<std::string, size_t> per_address;  // connections from each peer
    std::map<WsLink *, std::weak_ptr<WsLink>> links;
    std::map<void *, std::function<void()>> closers;  // every HTTP connection's close

    void finish_links(const std::string *session)
    {
        std::vector<std::shared_ptr<WsLink>> ending;
        for (auto &[p, w] : links)
            if (auto l = w.lock(); l && (!session || l->session() == *session)) ending.push_back(l);
        for (auto &l : ending) l->finish();
    }
};

namespace web_connections {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// One connection counted for as long as it lives.
class Ticket {
public:
    Ticket(std::shared_ptr<ServerShared> s, std::string address) : s_(std::move(s)), address_(std::move(address))
    {
        s_->connections++;
        s_->per_address[address_]++;
    }
    Ticket(Ticket &&o) noexcept : s_(std::move(o.s_)), address_(std::move(o.address_)) {}
    Ticket(const Ticket &) = delete;
    ~Ticket() {
        if (!s_) return;
        s_->connections--;
        auto it = s_->per_address.find(address_);
        if (it != s_->per_address.end() && --it->second == 0) s_->per_address.erase(it);
    }

private:
    std::shared_ptr<ServerShared> s_;
    std::string address_;
};

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

inline void close_stream(PlainStream &s)
{
    beast::error_code ec;
    s.socket().shutdown(tcp::socket::shutdown_both, ec);
    s.socket().close(ec);
}
inline void close_stream(TlsStream &s)
{
    beast::error_code ec;
    beast::get_lowest_layer(s).socket().close(ec);
}

// A connection accepted from `peer`, started: counted, then read.
void start_plain(tcp::socket socket, std::shared_ptr<ServerShared> shared, asio::ip::address peer);
void start_tls(tcp::socket socket, ssl::context &tls, std::shared_ptr<ServerShared> shared,
               asio::ip::address peer);

// The WebSocket of a request that upgraded on `stream`, started: it takes
// over the stream and the connection's ticket. Made for each stream in a
// file of its own (ws_conn_plain.cpp, ws_conn_tls.cpp).
template <class Stream>
void start_ws(Stream &&stream, std::shared_ptr<ServerShared> shared, Ticket ticket, std::string session,
              WebRequest req, const RequestPlace &place);

}  // namespace web_connections
