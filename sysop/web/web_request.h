// What the server reads of a request besides its route: who sent it, the
// scheme the browser used, whether its Origin is the server's own, and the
// session cookie.
#pragma once
#include <boost/asio/ip/address.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>
#include <string_view>

using WebRequest = boost::beast::http::request<boost::beast::http::string_body>;

struct RequestPlace {
    std::string client;   // the address failed logins are counted by
    std::string scheme;   // "http" or "https", as the browser sees it
};

// The peer itself, unless the server is behind a proxy: then the scheme is
// X-Forwarded-Proto's, and when the peer is loopback (a proxy on this
// machine) the client is the last X-Forwarded-For entry (the one that proxy
// added). Under TLS of its own the scheme is https.
RequestPlace request_place(const WebRequest &req, const boost::asio::ip::address &peer, bool tls,
                           bool behind_proxy);

// Whether `origin` is scheme://host exactly (host as the Host header gives
// it; case and a default port aside). No Origin, "null", another scheme,
// host or port are refused.
bool origin_allowed(std::string_view origin, std::string_view scheme, std::string_view host);

// The value of cookie `name` in a Cookie header; empty when absent.
std::string cookie_value(std::string_view header, std::string_view name);

// The value of field `name` in an application/x-www-form-urlencoded body,
// decoded; empty when absent.
std::string form_value(std::string_view body, std::string_view name);
