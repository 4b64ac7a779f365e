/*
 * Turns a parsed request into a complete response, with the time passed in and no socket touched.
 * respond() settles method and Origin, then hands on to login(), logout() or the page files;
 * refuse_upgrade() is the separate gate for a WebSocket. Both ways meet in the session table:
 * login() opens a session and sends its id as a cookie, and later requests are judged by that id.
 * Responses are built by reply(), directly or through error(), which is what puts the common
 * headers on them.
 */
#include "sysop/web/web_app.h"

#include <boost/beast/websocket/rfc6455.hpp>
#include <nlohmann/json.hpp>

#include "sysop/web/page_files.h"
#include "sysop/web/secret_equal.h"

namespace http = boost::beast::http;

namespace {

std::string_view field(const WebRequest &req, http::field f)
{
    auto it = req.find(f);
    if (it == req.end()) return {};
    return {it->value().data(), it->value().size()};
}

// Cuts the query off, so "/ws?x=1" is matched as "/ws". The result is a view into the request and
// lives no longer than it.
std::string_view path_of(const WebRequest &req)
{
    std::string_view t(req.target().data(), req.target().size());
    size_t q = t.find_first_of("?#");
    return q == std::string_view::npos ? t : t.substr(0, q);
}

// A Host fit to name in the Content-Security-Policy, else empty.
bool plain_host(std::string_view host)
{
    if (host.empty() || host.size() > 255) return false;
    // The Host comes from the client and is pasted into a header: a blank or a semicolon in it
    // could add sources or directives to the policy.
    for (char c : host)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == ':' || c == '[' || c == ']'))
            return false;
    return true;
}

long seconds_up(std::chrono::steady_clock::duration d)
{
    // Rounded up, so that a client told to wait does not come back too early: 1001 ms gives 2 s,
    // where plain division would give 1.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    return (long)((ms + 999) / 1000);
}

}  // namespace

void WebApp::secure_headers(http::fields &f, std::string_view scheme, std::string_view host)
{
    std::string connect = "'self'";
    // Some browsers do not count a WebSocket to the same host as 'self', so its address is named
    // as well. A Host that is not plain is left out and 'self' stands alone.
    if (plain_host(host)) connect += std::string(scheme == "https" ? " wss://" : " ws://") + std::string(host);
    f.set(http::field::cache_control, "no-store");
    f.set("X-Content-Type-Options", "nosniff");
    f.set("Content-Security-Policy",
          "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self'; "
          "media-src 'self' data:; connect-src " + connect +
              "; object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'");
    f.set("Referrer-Policy", "no-referrer");
    f.set("X-Frame-Options", "DENY");
}

WebResponse WebApp::reply(const WebRequest &req, const RequestPlace &place, unsigned status, std::string body,
                          std::string_view type)
{
    WebResponse res{static_cast<http::status>(status), req.version()};
    secure_headers(res, place.scheme, field(req, http::field::host));
    // Only an empty 204 goes without a type, as it has no content to describe.
    if (!body.empty() || status != 204) res.set(http::field::content_type, type);
    res.body() = std::move(body);
    res.keep_alive(req.keep_alive());
    // Sets Content-Length from the body, so it must come after the body is in place.
    res.prepare_payload();
    return res;
}

WebResponse WebApp::error(const WebRequest &req, const RequestPlace &place, unsigned status, const std::string &text)
{
    return reply(req, place, status, nlohmann::json{{"error", text}}.dump());
}

std::string WebApp::session_of(const WebRequest &req) const
{
    return cookie_value(field(req, http::field::cookie), kCookie);
}

bool WebApp::same_origin(const WebRequest &req, const RequestPlace &place) const
{
    return origin_allowed(field(req, http::field::origin), place.scheme, field(req, http::field::host));
}

std::string WebApp::cookie(const RequestPlace &place, const std::string &id, long max_age) const
{
    std::string c = std::string(kCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
                    std::to_string(max_age);
    // Secure is set as well when TLS ends before this program and the place says https. On plain
    // http a browser may drop a Secure cookie, and the login would not hold.
    if (tls_ || place.scheme == "https") c += "; Secure";
    return c;
}

WebResponse WebApp::respond(const WebRequest &req, const RequestPlace &place, Clock::time_point now)
{
    std::string_view path = path_of(req);
    if (path == "/login" || path == "/logout") {
        // Method and Origin are checked here once for both paths, so login() and logout() rely on
        // being called from this branch.
        if (req.method() != http::verb::post) {
            WebResponse r = error(req, place, 405, "use POST");
            r.set(http::field::allow, "POST");
            return r;
        }
        if (!same_origin(req, place)) {
            say("refused a " + std::string(path) + " from " + place.client + ": Origin is not this server's");
            return error(req, place, 403, "this page is not the server's own (Origin)");
        }
        return path == "/login" ? login(req, place, now) : logout(req, place);
    }
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
        WebResponse r = error(req, place, 405, "use GET");
        r.set(http::field::allow, "GET, HEAD");
        return r;
    }
    if (path == "/session") {
        if (sessions_.valid(session_of(req), now)) return reply(req, place, 200, "{\"session\":true}");
        return error(req, place, 401, "not logged in");
    }
    // A request for /ws that gets this far is answered as a plain one; without this line it would
    // be looked up as a file and get 404.
    if (path == "/ws") return error(req, place, 426, "a WebSocket upgrade is needed");
    const PageFile *file = find_page_file(path);
    if (!file) return error(req, place, 404, "no such page");
    WebResponse r = reply(req, place, 200, std::string(file->body()), page_file_type(file->name));
    if (req.method() == http::verb::head) {
        // HEAD gets the headers of the GET, with the file's real length but no body. The length is
        // set again after the body is cleared.
        r.body().clear();
        r.content_length(file->size);
    }
    return r;
}

WebResponse WebApp::login(const WebRequest &req, const RequestPlace &place, Clock::time_point now)
{
    // Asked before the token is looked at: during a wait even the right token is refused, and the
    // attempt does not count as another failure.
    Clock::duration wait = throttle_.wait(place.client, now);
    if (wait > Clock::duration::zero()) {
        long s = seconds_up(wait);
        say("login from " + place.client + " refused: too many wrong tokens, " + std::to_string(s) + " s to wait");
        WebResponse r = error(req, place, 429, "too many wrong tokens; wait " + std::to_string(s) + " s");
        r.set(http::field::retry_after, std::to_string(s));
        return r;
    }
    if (!secret_equal(token_, form_value(req.body(), "token"))) {
        long s = seconds_up(throttle_.failed(place.client, now));
        say("wrong token from " + place.client + "; its next attempt in " + std::to_string(s) + " s");
        return error(req, place, 401, "wrong token");
    }
    // Clears the earlier failures, so one mistyped token later costs 1 s again.
    throttle_.succeeded(place.client);
    std::string id = sessions_.open(now);
    say("logged in from " + place.client);
    WebResponse r = reply(req, place, 204);
    // Max-Age comes from the session table's own lifetime, so the two cannot drift apart.
    r.set(http::field::set_cookie,
          cookie(place, id, (long)std::chrono::duration_cast<std::chrono::seconds>(WebSessions::kLifetime).count()));
    return r;
}

WebResponse WebApp::logout(const WebRequest &req, const RequestPlace &place)
{
    std::string id = session_of(req);
    // time_point::min() means there is no such session. A logout with an unknown or missing cookie
    // skips this block but still gets 204 and has its cookie cleared.
    if (!id.empty() && sessions_.expiry(id) != Clock::time_point::min()) {
        sessions_.close(id);
        if (on_logout) on_logout(id);
        say("logged out from " + place.client);
    }
    WebResponse r = reply(req, place, 204);
    // An empty value with Max-Age=0 makes the browser delete the cookie; name and path must match
    // those set at login.
    r.set(http::field::set_cookie, cookie(place, "", 0));
    return r;
}

std::optional<WebResponse> WebApp::refuse_upgrade(const WebRequest &req, const RequestPlace &place,
                                                  Clock::time_point now, std::string &session)
{
    // Browsers let a page of any site open a WebSocket to any host, so the Origin has to be
    // checked here.
    if (!same_origin(req, place)) {
        say("refused a WebSocket from " + place.client + ": Origin is not this server's");
        return error(req, place, 403, "this page is not the server's own (Origin)");
    }
    std::string id = session_of(req);
    if (!sessions_.valid(id, now)) return error(req, place, 401, "not logged in");
    if (!boost::beast::websocket::is_upgrade(req)) return error(req, place, 426, "a WebSocket upgrade is needed");
    // Written only once every check has passed; after a refusal the caller's string is unchanged.
    session = id;
    return std::nullopt;
}
