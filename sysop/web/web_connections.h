// The web server's connections, shared by the translation units that
// make them: HTTP/1.1 (plain or TLS) and the WebSocket a logged-in page
// upgrades to. Each stream type's connections are compiled in a file of
// their own (web_connections_plain.cpp, web_connections_tls.cpp): Beast's
// templates make each the longest compile of the build, and apart they
// build side by side.
#pragma once
#include "sysop/web/web_server.h"

#include <boost/asio/post.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "sysop/web/console_bridge.h"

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
        ws_.async_accept(req, beast::bind_front_handler(&WsConn::on_accept, this->shared_from_this()));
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
class HttpConn : public std::enable_shared_from_this<HttpConn<Stream>> {
public:
    HttpConn(Stream &&stream, std::shared_ptr<ServerShared> shared, Ticket ticket, asio::ip::address peer)
        : stream_(std::move(stream)), shared_(std::move(shared)), ticket_(std::move(ticket)), peer_(peer)
    {
    }
    ~HttpConn() { shared_->closers.erase(this); }

    void start()
    {
        std::weak_ptr<HttpConn> weak = this->shared_from_this();
        shared_->closers[this] = [weak] {
            if (auto self = weak.lock()) close_stream(self->stream_);
        };
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            beast::get_lowest_layer(stream_).expires_after(10s);
            stream_.async_handshake(ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code ec) {
                                        if (ec) {
                                            close_stream(self->stream_);
                                            return;
                                        }
                                        self->read();
                                    });
        } else {
            read();
        }
    }

private:
    void read()
    {
        parser_.emplace();
        parser_->header_limit(8 * 1024);
        parser_->body_limit(4 * 1024);
        beast::get_lowest_layer(stream_).expires_after(30s);
        http::async_read(stream_, buffer_, *parser_,
                         beast::bind_front_handler(&HttpConn::on_read, this->shared_from_this()));
    }

    void on_read(beast::error_code ec, size_t)
    {
        if ((ec == http::error::body_limit || ec == http::error::header_limit) && !shared_->stopped) {
            // Said, then closed: the rest of such a request is not read.
            WebRequest head = parser_->get();
            head.keep_alive(false);
            RequestPlace place = request_place(head, peer_, shared_->tls, shared_->behind_proxy);
            write(shared_->app->too_large(head, place, ec == http::error::header_limit));
            return;
        }
        if (ec || shared_->stopped) {
            close_stream(stream_);
            return;
        }
        WebRequest req = parser_->release();
        RequestPlace place = request_place(req, peer_, shared_->tls, shared_->behind_proxy);
        auto now = std::chrono::steady_clock::now();
        std::string_view target(req.target().data(), req.target().size());
        if (target == "/ws" || target.rfind("/ws?", 0) == 0) {
            std::string session;
            std::optional<WebResponse> refusal = shared_->app->refuse_upgrade(req, place, now, session);
            if (!refusal) {
                shared_->closers.erase(this);
                auto ws = std::make_shared<WsConn<Stream>>(std::move(stream_), shared_, std::move(ticket_),
                                                           std::move(session));
                ws->start(std::move(req), place);
                return;
            }
            refusal->keep_alive(false);
            write(std::move(*refusal));
            return;
        }
        write(shared_->app->respond(req, place, now));
    }

    void write(WebResponse res)
    {
        res_.emplace(std::move(res));
        http::async_write(stream_, *res_, beast::bind_front_handler(&HttpConn::on_write, this->shared_from_this()));
    }

    void on_write(beast::error_code ec, size_t)
    {
        bool again = !ec && res_->keep_alive() && !shared_->stopped;
        res_.reset();
        if (again)
            read();
        else
            close_stream(stream_);
    }

    Stream stream_;
    std::shared_ptr<ServerShared> shared_;
    Ticket ticket_;
    asio::ip::address peer_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<WebResponse> res_;
};

// A connection accepted from `peer`, started: counted, then read.
void start_plain(tcp::socket socket, std::shared_ptr<ServerShared> shared, asio::ip::address peer);
void start_tls(tcp::socket socket, ssl::context &tls, std::shared_ptr<ServerShared> shared,
               asio::ip::address peer);

}  // namespace web_connections
