/*
 * Works out who sent a request and by which scheme, compares an Origin with the Host, and picks
 * single values out of cookie headers and form bodies. The scheme request_place settles on is in
 * the form origin_allowed expects, lower case and without "://". The parsing helpers work on views
 * into the caller's text and copy only what they return, and malformed input yields a refusal or a
 * fallback rather than an exception.
 */
#include "sysop/web/web_request.h"

#include <cctype>

namespace http = boost::beast::http;
namespace ip = boost::asio::ip;

namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s)
{
    std::string out(s);
    // tolower is undefined for negative values other than EOF, hence the cast for bytes above 127.
    for (char &c : out) c = (char)std::tolower((unsigned char)c);
    return out;
}

// host[:port] without a default port, in lower case.
std::string authority(std::string_view host_port, std::string_view scheme)
{
    std::string a = lower(host_port);
    std::string def = scheme == "https" ? ":443" : ":80";
    // With https, "Example.com:443" becomes "example.com", while port 8443 stays. The check for a
    // second colon keeps a bare IPv6 address such as "fe80::80" from losing its last group under
    // http.
    if (a.size() > def.size() && a.compare(a.size() - def.size(), def.size(), def) == 0 &&
        a[a.size() - def.size() - 1] != ':')
        a.erase(a.size() - def.size());
    return a;
}

}  // namespace

RequestPlace request_place(const WebRequest &req, const ip::address &peer, bool tls, bool behind_proxy)
{
    RequestPlace p;
    p.client = peer.to_string();
    p.scheme = tls ? "https" : "http";
    bool loopback = peer.is_loopback() ||
                    (peer.is_v6() && peer.to_v6().is_v4_mapped() &&
                     ip::make_address_v4(ip::v4_mapped, peer.to_v6()).is_loopback());
    if (!behind_proxy) return p;
    // The scheme the proxy says the browser used, from wherever the proxy
    // is: a browser cannot make another site's page send this header, so
    // it moves no Origin check its way.
    if (!tls) {
        auto proto = req.find("X-Forwarded-Proto");
        if (proto != req.end()) {
            std::string v = lower(trim(std::string_view(proto->value().data(), proto->value().size())));
            // Any other value, a list such as "https, http" included, leaves the scheme at http.
            if (v == "https" || v == "http") p.scheme = v;
        }
    }
    // The client's address only from a proxy on this machine: anyone else
    // could name any address and so never be slowed down.
    if (!loopback) return p;
    auto xff = req.find("X-Forwarded-For");
    if (xff != req.end()) {
        std::string_view v(xff->value().data(), xff->value().size());
        // Entries before the last comma may have come from the client itself, so only the last is
        // read. One that does not parse as an address, for instance with a port attached, leaves
        // the peer as the client.
        size_t comma = v.rfind(',');
        std::string_view last = trim(comma == std::string_view::npos ? v : v.substr(comma + 1));
        boost::system::error_code ec;
        ip::address a = ip::make_address(std::string(last), ec);
        if (!ec) p.client = a.to_string();
    }
    return p;
}

bool origin_allowed(std::string_view origin, std::string_view scheme, std::string_view host)
{
    origin = trim(origin);
    host = trim(host);
    if (origin.empty() || host.empty()) return false;
    std::string prefix = std::string(scheme) + "://";
    if (lower(origin.substr(0, prefix.size())) != prefix) return false;
    std::string_view rest = origin.substr(prefix.size());
    // An Origin has no path, query or user part; with one of these characters in it, it is refused
    // before the comparison.
    if (rest.empty() || rest.find_first_of("/?#@ ") != std::string_view::npos) return false;
    if (host.find_first_of("/?#@ ") != std::string_view::npos) return false;
    return authority(rest, scheme) == authority(host, scheme);
}

// The first cookie of that name wins, and names are compared with case. Only the first equals sign
// splits a pair, so "a=b=c" gives "b=c"; a piece without one is skipped.
std::string cookie_value(std::string_view header, std::string_view name)
{
    while (!header.empty()) {
        size_t semi = header.find(';');
        std::string_view pair = trim(header.substr(0, semi));
        header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
        size_t eq = pair.find('=');
        if (eq != std::string_view::npos && trim(pair.substr(0, eq)) == name)
            return std::string(trim(pair.substr(eq + 1)));
    }
    return "";
}

std::string form_value(std::string_view body, std::string_view name)
{
    while (!body.empty()) {
        size_t amp = body.find('&');
        std::string_view pair = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
        size_t eq = pair.find('=');
        // With no equals sign eq is npos and substr yields the whole piece, so a bare "name"
        // counts as present with an empty value. The name is compared undecoded.
        if (pair.substr(0, eq) != name) continue;
        std::string_view raw = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        std::string out;
        for (size_t i = 0; i < raw.size(); i++) {
            char c = raw[i];
            if (c == '+') {
                // "1+2%2B" decodes to "1 2+". A percent sign without two hex digits after it is
                // kept literally, so stoi is never handed text it would throw on.
                out += ' ';
            } else if (c == '%' && i + 2 < raw.size() && std::isxdigit((unsigned char)raw[i + 1]) &&
                       std::isxdigit((unsigned char)raw[i + 2])) {
                out += (char)std::stoi(std::string(raw.substr(i + 1, 2)), nullptr, 16);
                i += 2;
            } else {
                out += c;
            }
        }
        return out;
    }
    return "";
}
