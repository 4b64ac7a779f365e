/*
 * Accepts connections, turns away those over the bounds and hands the rest to web_connections,
 * plain or under TLS. listen starts a chain in which each finished accept starts the next, and
 * stop breaks it. The state in ServerShared is held by shared pointer because handlers can still
 * run after the WebServer is gone; its stopped flag tells them to leave the server's members
 * alone.
 */
#include "sysop/web/web_server.h"

#include <boost/asio/ip/v6_only.hpp>

#include "sysop/web/web_connections.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// Room for one more connection from `peer`: the whole bound, and a share
// of it for any one address but loopback (where a proxy on this machine
// brings everyone's).
bool room_for(const ServerShared &s, const asio::ip::address &peer)
{
    // The overall bound holds for loopback too; only the share per address is waived.
    if (s.connections >= WebServer::kMaxConnections) return false;
    if (peer.is_loopback()) return true;
    auto it = s.per_address.find(peer.to_string());
    return it == s.per_address.end() || it->second < WebServer::kMaxPerAddress;
}

}  // namespace

WebServer::WebServer(asio::io_context &io, WebApp &app, ConsoleBridge &bridge, ssl::context *tls, bool behind_proxy)
    : io_(io), acceptor_(io), retry_(io), shared_(std::make_shared<ServerShared>()), tls_(tls)
{
    shared_->app = &app;
    shared_->bridge = &bridge;
    shared_->tls = tls != nullptr;
    shared_->behind_proxy = behind_proxy;
    // The callback may outlive this server inside app, so it holds only a weak pointer: a logout
    // after the server is gone finds nothing to lock and does nothing.
    std::weak_ptr<ServerShared> weak = shared_;
    app.on_logout = [weak](const std::string &session) {
        if (auto s = weak.lock()) s->finish_links(&session);
    };
}

WebServer::~WebServer() { stop(); }

bool WebServer::listen(const tcp::endpoint &where, std::string &error)
{
    beast::error_code ec;
    acceptor_.open(where.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    // Lets a listener on :: take IPv4 clients as well, whatever the system's default. It has to be
    // set before bind.
    if (!ec && where.address().is_v6()) acceptor_.set_option(asio::ip::v6_only(false), ec);
    if (!ec) acceptor_.bind(where, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on " + where.address().to_string() + " port " + std::to_string(where.port()) + ": " +
                ec.message();
        return false;
    }
    accept();
    return true;
}

// After listening on port 0 this gives the port the system chose; with no open listener it gives a
// default endpoint.
tcp::endpoint WebServer::local_endpoint() const
{
    beast::error_code ec;
    return acceptor_.local_endpoint(ec);
}

void WebServer::accept()
{
    acceptor_.async_accept([this, shared = shared_](beast::error_code ec, tcp::socket socket) {
        // Closing the acceptor completes this handler with an error, possibly after the destructor
        // has run. The flag lives in the captured shared state and is therefore tested before
        // anything reached through this.
        if (shared->stopped) return;
        if (ec) {
            // Out of descriptors, most likely: try again shortly rather
            // than spin.
            retry_.expires_after(100ms);
            retry_.async_wait([this, shared](beast::error_code e) {
                if (!e && !shared->stopped) accept();
            });
            return;
        }
        beast::error_code pec;
        tcp::endpoint peer = socket.remote_endpoint(pec);
        // remote_endpoint fails when the client has already gone; such a socket is closed like one
        // over the bounds, and accepting goes on.
        if (pec || !room_for(*shared, peer.address())) {
            socket.close(pec);
        } else if (tls_) {
            web_connections::start_tls(std::move(socket), *tls_, shared, peer.address());
        } else {
            web_connections::start_plain(std::move(socket), shared, peer.address());
        }
        accept();
    });
}

void WebServer::stop()
{
    // The destructor calls stop again, so a second call must do nothing.
    if (shared_->stopped) return;
    shared_->stopped = true;
    beast::error_code ec;
    acceptor_.close(ec);
    retry_.cancel();
    shared_->finish_links(nullptr);
    // Copied first, so that a closer which removes its own entry cannot upset the iteration over
    // the map.
    std::vector<std::function<void()>> closers;
    for (auto &[p, c] : shared_->closers) closers.push_back(c);
    for (auto &c : closers) c();
}
