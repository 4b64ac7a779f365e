/*
 * Turns the command line into a WebOptions, decides whether its address may be listened on, and
 * builds the login link. parse_web_options first passes the directory options through
 * tool_console_dirs, then reads the rest itself, with parse_listen for the address. listen_allowed
 * and login_link work on the filled WebOptions and share url_host for printing an address. Parsing
 * and the permission check report failure as false with a text in error.
 */
#include "sysop/web/web_options.h"

#include <unistd.h>

#include <cstring>
#include <vector>

namespace ip = boost::asio::ip;

const char kWebUsage[] =
    "Usage: quortela web [--listen ADDR:PORT] [--dir=DIR | --user=NAME] [--insecure-behind-proxy]\n"
    "       quortela web --url     print the login link and exit\n"
    "Serves every node's console to a browser; listens on 127.0.0.1:8023 unless told.\n"
    "A non-loopback address needs TLS (Certificate and Key in\n"
    "$XDG_CONFIG_HOME/quortela/web.cfg), or --insecure-behind-proxy for a proxy\n"
    "that terminates TLS in front of it.\n";

// Writes address and port only once both parts have parsed, so a failed call leaves the caller's
// values as they were.
bool parse_listen(const std::string &text, ip::address &address, unsigned short &port, std::string &error)
{
    // The last colon splits the text, since an IPv6 address has colons of its own: [::1]:8023
    // gives [::1] and 8023. A bare [::1] splits into "[:" and "1]", and the bracket then fails the
    // digit check.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size()) {
        error = "--listen " + text + ": give ADDR:PORT (127.0.0.1:8023, [::1]:8023)";
        return false;
    }
    std::string host = text.substr(0, colon), digits = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    unsigned long n = 0;
    for (char c : digits) {
        // The range test inside the loop stops a long run of digits before n can overflow. 655360
        // fails here on its last digit, when n is already 65536; 65536 itself leaves the loop and
        // is caught by the test after it.
        if (c < '0' || c > '9' || n > 65535) {
            error = "--listen " + text + ": the port is not a number from 0 to 65535";
            return false;
        }
        n = n * 10 + (c - '0');
    }
    if (n > 65535) {
        error = "--listen " + text + ": the port is not a number from 0 to 65535";
        return false;
    }
    // make_address takes only numeric addresses and looks no names up, so localhost is replaced by
    // hand.
    if (host == "localhost") host = "127.0.0.1";
    boost::system::error_code ec;
    ip::address a = ip::make_address(host, ec);
    if (ec) {
        error = "--listen " + text + ": " + host + " is not an IP address";
        return false;
    }
    address = a;
    port = (unsigned short)n;
    return true;
}

bool parse_web_options(int argc, char **argv, WebOptions &out, std::string &error)
{
    // --dir DIR and --user NAME as the other tools' --dir=DIR, --user=NAME.
    std::vector<std::string> joined;
    // "--dir" "x" becomes "--dir=x". Index 0 is the command's name and is left alone, and a --dir
    // with nothing after it is passed on as it is.
    for (int i = 0; i < argc; i++) {
        std::string a = argv[i];
        if (i > 0 && (a == "--dir" || a == "--user") && i + 1 < argc)
            joined.push_back(a + "=" + argv[++i]);
        else
            joined.push_back(a);
    }
    // These pointers lead into the strings of joined, so joined must not change while args is in
    // use. The closing null pointer is not counted in n.
    std::vector<char *> args;
    for (std::string &a : joined) args.push_back(a.data());
    args.push_back(nullptr);
    int n = (int)joined.size();
    // Has to come before the loop: a --dir= or --user= still in the list there would be refused as
    // an unknown option.
    if (!tool_console_dirs(n, args.data(), out.dirs, error)) return false;
    for (int i = 1; i < n; i++) {
        std::string a = args[i];
        if (a == "--listen" || a.rfind("--listen=", 0) == 0) {
            std::string value;
            if (a == "--listen") {
                if (i + 1 >= n) {
                    error = "--listen needs ADDR:PORT";
                    return false;
                }
                value = args[++i];
            } else {
                // 9 is the length of "--listen=". An empty value reaches parse_listen, which
                // refuses it for want of a colon.
                value = a.substr(9);
            }
            if (!parse_listen(value, out.address, out.port, error)) return false;
        } else if (a == "--url") {
            out.url = true;
        } else if (a == "--insecure-behind-proxy") {
            out.behind_proxy = true;
        } else if (a == "--help" || a == "-h") {
            out.help = true;
        } else {
            error = "unknown option " + a + " (quortela web --help lists them)";
            return false;
        }
    }
    return true;
}

bool is_loopback(const ip::address &address)
{
    if (address.is_v4()) return address.to_v4().is_loopback();
    ip::address_v6 v6 = address.to_v6();
    if (v6.is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, v6).is_loopback();
    return v6.is_loopback();
}

std::string url_host(const ip::address &address)
{
    // The any-address is something to bind to, not a host a browser can usefully open, so the
    // machine's name stands in for it. Passing one byte less than the zeroed buffer keeps the name
    // terminated even if it is cut short.
    if (address.is_unspecified()) {
        char name[256] = "";
        if (gethostname(name, sizeof name - 1) == 0 && name[0]) return name;
        return "localhost";
    }
    if (address.is_v6()) return "[" + address.to_string() + "]";
    return address.to_string();
}

bool listen_allowed(const WebOptions &options, bool tls, std::string &error)
{
    if (tls || options.behind_proxy || is_loopback(options.address)) return true;
    error = "refusing to listen on " + url_host(options.address) + ":" + std::to_string(options.port) +
            " without TLS: the login token and the consoles would cross the network in clear. "
            "Set Certificate and Key in " "$XDG_CONFIG_HOME/quortela/web.cfg, or listen on 127.0.0.1 behind "
            "a proxy that terminates TLS (--insecure-behind-proxy when that proxy is on another machine)";
    return false;
}

// A configured Url replaces scheme, host and port together. Otherwise the port is printed as
// options holds it, so after listening on port 0 the caller has to store the port really bound
// there first.
std::string login_link(const WebOptions &options, const WebConfig &config, const std::string &token)
{
    std::string base = config.url;
    if (base.empty())
        base = std::string(config.tls() ? "https://" : "http://") + url_host(options.address) + ":" +
               std::to_string(options.port);
    return base + "/#token=" + token;
}
