// A logged-in page's WebSocket over a plain or a TLS stream: the bridge's
// BrowserClient, with a bounded queue of what waits to be sent.
#pragma once
#include "sysop/web/web_connections.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>
#include <functional>

#include "sysop/web/console_bridge.h"

namespace web_connections {

// The WebSocket's opening handshake (the answer to the upgrade request) on
// `ws`, then `done`. Each stream's is made in a file of its own
// (ws_accept_plain.cpp, ws_accept_tls.cpp): it is half of the WebSocket's
// compile, and the longest file of a tree ends the tree's build alone.
void accept_ws(websocket::stream<PlainStream> &ws, const WebRequest &req,
               std::function<void(beast::error_code)> done);
void accept_ws(websocket::stream<TlsStream> &ws, const WebRequest &req,
               std::function<void(beast::error_code)> done);

template <class Stream>
class WsConn : public WsLink, public BrowserClient, public std::enable_shared_from_this<WsConn<Stream>> {
public:
    WsConn(Stream &&stream, std::shared_ptr<ServerShared> shared, Ticket ticket, std::string session)
        : ws_(std::move(stream)), shared_(std::move(shared)), ticket_(std::move(ticket)),
          session_(std::move(session)), slow_(ws_.get_executor()), expiry_(ws_.get_executor())
    {
    }

    void start(WebRequest req, const RequestPlace &place)
    {
        client_ = place.client;
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout t{};
        t.handshake_timeout = 10s;
        t.idle_timeout = 60s;
        t.keep_alive_pings = true;
        ws_.set_option(t);
        std::string scheme = place.scheme;
        std::string host(req[http::field::host]);
        ws_.set_option(websocket::stream_base::decorator([scheme, host](websocket::response_type &res) {
            WebApp::secure_headers(res, scheme, host);
            res.erase(http::field::server);
        }));
        ws_.read_message_max(64 * 1024);
        accept_ws(ws_, req, [self = this->shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
    }

    void send(std::string json) override
    {
        if (finished_ || dropping_ || !joined_) return;
        queued_ += json.size();
        if (queued_ > WebServer::kMaxQueuedBytes) {
            drop("more than 1 MiB waits for it");
            return;
        }
        queue_.push_back(std::move(json));
        if (!writing_) write_next();
    }

    void finish() override
    {
        if (finished_) return;
        finished_ = true;
        if (joined_) shared_->bridge->leave(this);
        slow_.cancel();
        expiry_.cancel();
        close_stream(ws_.next_layer());
        shared_->links.erase(this);
    }

    const std::string &session() const override { return session_; }

private:
    void on_accept(beast::error_code ec)
    {
        if (ec || shared_->stopped) {
            finish();
            return;
        }
        shared_->links[this] = this->weak_from_this();
        joined_ = true;
        // Reads first so a close from the page is seen while the bridge
        // sends.
        read();
        expiry_.expires_at(shared_->app->sessions().expiry(session_));
        expiry_.async_wait([self = this->shared_from_this()](beast::error_code e) {
            if (!e) self->finish();
        });
        shared_->bridge->join(this);
    }

    void read()
    {
        ws_.async_read(in_, beast::bind_front_handler(&WsConn::on_read, this->shared_from_this()));
    }

    void on_read(beast::error_code ec, size_t)
    {
        if (ec || finished_) {
            finish();
            return;
        }
        if (ws_.got_text() && !dropping_) {
            std::string text = beast::buffers_to_string(in_.data());
            in_.consume(in_.size());
            shared_->bridge->receive(this, text);
        } else {
            in_.consume(in_.size());
        }
        if (!finished_) read();
    }

    void write_next()
    {
        writing_ = true;
        slow_.expires_after(5s);
        slow_.async_wait([self = this->shared_from_this()](beast::error_code e) {
            if (!e && self->writing_) self->drop("a write to it stayed blocked 5 s");
        });
        ws_.text(true);
        ws_.async_write(asio::buffer(queue_.front()),
                        beast::bind_front_handler(&WsConn::on_write, this->shared_from_this()));
    }

    void on_write(beast::error_code ec, size_t)
    {
        writing_ = false;
        if (ec || finished_) {
            finish();
            return;
        }
        queued_ -= queue_.front().size();
        queue_.pop_front();
        if (queue_.empty())
            slow_.cancel();
        else
            write_next();
    }

    // A browser that does not keep up: let go of it, after the bridge's
    // call that found it slow has returned.
    void drop(const char *why)
    {
        if (dropping_) return;
        dropping_ = true;
        if (shared_->app->log) shared_->app->log("let go of the browser at " + client_ + ": it does not keep up (" + why + ")");
        asio::post(ws_.get_executor(), [self = this->shared_from_this()] { self->finish(); });
    }

    websocket::stream<Stream> ws_;
    std::shared_ptr<ServerShared> shared_;
    Ticket ticket_;
    std::string session_;
    std::string client_;
    asio::steady_timer slow_, expiry_;
    beast::flat_buffer in_;
    std::deque<std::string> queue_;
    size_t queued_ = 0;
    bool writing_ = false, joined_ = false, dropping_ = false, finished_ = false;
};

template <class Stream>
void start_ws(Stream &&stream, std::shared_ptr<ServerShared> shared, Ticket ticket, std::string session,
              WebRequest req, const RequestPlace &place)
{
    auto ws = std::make_shared<WsConn<Stream>>(std::move(stream), std::move(shared), std::move(ticket),
                                               std::move(session));
    ws->start(std::move(req), place);
}

}  // namespace web_connections
