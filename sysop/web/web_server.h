// The web console's sockets: one listener, HTTP/1.1 connections (plain or
// TLS, as configured), and the WebSocket each logged-in page keeps open to
// the console bridge. All of it runs on the one io_context; nothing waits
// on a browser: a slow one is dropped.
//
// Bounds: at most kMaxConnections connections at once, kMaxPerAddress of
// them from one address but loopback (more are closed on accept), request
// headers of 8 KiB and bodies of 4 KiB, 30 s to send a
// request and 10 s for a TLS handshake, WebSocket messages of 64 KiB, a
// WebSocket silent for 60 s (pings unanswered) closed, and one whose
// output queue grows past 1 MiB or whose write stays blocked 5 s closed.
#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <string>

#include "sysop/web/web_app.h"

class ConsoleBridge;
struct ServerShared;

class WebServer {
public:
    static constexpr size_t kMaxConnections = 64;
    static constexpr size_t kMaxPerAddress = 16;
    static constexpr size_t kMaxQueuedBytes = 1 << 20;

    // `tls` null: plain HTTP. `behind_proxy`: a loopback peer is a proxy
    // whose X-Forwarded-For and X-Forwarded-Proto are believed.
    WebServer(boost::asio::io_context &io, WebApp &app, ConsoleBridge &bridge, boost::asio::ssl::context *tls,
              bool behind_proxy);
    ~WebServer();

    bool listen(const boost::asio::ip::tcp::endpoint &where, std::string &error);
    boost::asio::ip::tcp::endpoint local_endpoint() const;
    // Closes the listener and every connection (each WebSocket leaves the
    // bridge first).
    void stop();

private:
    void accept();

    boost::asio::io_context &io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_;
    std::shared_ptr<ServerShared> shared_;
    boost::asio::ssl::context *tls_;
};
