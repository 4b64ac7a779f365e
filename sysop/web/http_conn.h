// An HTTP/1.1 connection over a plain or a TLS stream: requests read
// within their limits and answered by the WebApp, until one upgrades to
// the WebSocket (start_ws) or the connection ends.
#pragma once
#include "sysop/web/web_connections.h"

#include <boost/beast/http.hpp>

#include <optional>

namespace web_connections {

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
                start_ws(std::move(stream_), shared_, std::move(ticket_), std::move(session), std::move(req),
                         place);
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

}  // namespace web_connections
