// The web console's HTTP side without its sockets: the page's files, the
// login with the token, the session cookie, the logout, the session check,
// and the checks before a WebSocket upgrade. Every response carries the
// headers that keep a browser from caching, framing, sniffing or sending on
// what it shows.
#pragma once
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "sysop/web/login_throttle.h"
#include "sysop/web/web_request.h"
#include "sysop/web/web_sessions.h"

using WebResponse = boost::beast::http::response<boost::beast::http::string_body>;

class WebApp {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr char kCookie[] = "quortela_session";

    WebApp(std::string token, bool tls) : token_(std::move(token)), tls_(tls) {}

    // Any request but the WebSocket's.
    WebResponse respond(const WebRequest &req, const RequestPlace &place, Clock::time_point now);

    // GET /ws: the refusal (403 for another Origin, 401 without a live
    // session, 426 for a request that is no upgrade), or none with
    // `session` set to the session it belongs to.
    std::optional<WebResponse> refuse_upgrade(const WebRequest &req, const RequestPlace &place,
                                              Clock::time_point now, std::string &session);

    // 431 for headers past their bound, else 413 for a body past its own.
    WebResponse too_large(const WebRequest &req, const RequestPlace &place, bool headers)
    {
        return error(req, place, headers ? 431 : 413, headers ? "request headers too large" : "request too large");
    }

    // The headers every response carries, for a page served over `scheme`
    // to `host`.
    static void secure_headers(boost::beast::http::fields &fields, std::string_view scheme, std::string_view host);

    WebSessions &sessions() { return sessions_; }
    LoginThrottle &throttle() { return throttle_; }

    // Told each session a logout ends (its WebSockets close).
    std::function<void(const std::string &session)> on_logout;
    // A line for the log: logins, refusals (never the token).
    std::function<void(const std::string &line)> log;

private:
    WebResponse login(const WebRequest &req, const RequestPlace &place, Clock::time_point now);
    WebResponse logout(const WebRequest &req, const RequestPlace &place);
    WebResponse reply(const WebRequest &req, const RequestPlace &place, unsigned status, std::string body = "",
                      std::string_view type = "application/json");
    WebResponse error(const WebRequest &req, const RequestPlace &place, unsigned status, const std::string &text);
    std::string session_of(const WebRequest &req) const;
    bool same_origin(const WebRequest &req, const RequestPlace &place) const;
    std::string cookie(const RequestPlace &place, const std::string &id, long max_age) const;
    void say(const std::string &line) const {
        if (log) log(line);
    }

    std::string token_;
    bool tls_;
    WebSessions sessions_;
    LoginThrottle throttle_;
};
