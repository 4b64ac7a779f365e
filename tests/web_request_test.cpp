// What the web server reads of a request: the Origin check, the client's
// address behind a proxy, the cookie and the login form; and its command
// line: where it may listen and the login link.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sysop/web/listen_owner.h"
#include "sysop/web/web_options.h"
#include "sysop/web/web_request.h"

namespace {

namespace ip = boost::asio::ip;
namespace http = boost::beast::http;

TEST(WebOrigin, OnlyTheServersOwnSchemeHostAndPort) {
    struct Case {
        const char *origin, *scheme, *host;
        bool allowed;
    } cases[] = {
        {"http://127.0.0.1:8023", "http", "127.0.0.1:8023", true},
        {"http://LOCALHOST:8023", "http", "localhost:8023", true},
        {"https://bbs.example.org", "https", "bbs.example.org", true},
        {"https://bbs.example.org", "https", "bbs.example.org:443", true},   // default port
        {"https://bbs.example.org:443", "https", "bbs.example.org", true},
        {"http://[::1]:8023", "http", "[::1]:8023", true},
        {"http://127.0.0.1:8024", "http", "127.0.0.1:8023", false},          // another port
        {"http://127.0.0.1", "http", "127.0.0.1:8023", false},
        {"https://127.0.0.1:8023", "http", "127.0.0.1:8023", false},         // another scheme
        {"http://bbs.example.org", "https", "bbs.example.org", false},
        {"http://evil.example:8023", "http", "127.0.0.1:8023", false},
        {"http://127.0.0.1:8023.evil.example", "http", "127.0.0.1:8023", false},
        {"http://127.0.0.1:8023@evil.example", "http", "127.0.0.1:8023", false},
        {"http://127.0.0.1:8023/", "http", "127.0.0.1:8023", false},
        {"null", "http", "127.0.0.1:8023", false},
        {"", "http", "127.0.0.1:8023", false},                                // no Origin
        {"http://127.0.0.1:8023", "http", "", false},                         // no Host
    };
    for (const Case &c : cases)
        EXPECT_EQ(origin_allowed(c.origin, c.scheme, c.host), c.allowed)
            << c.origin << " for " << c.scheme << "://" << c.host;
}

WebRequest with_headers(std::vector<std::pair<const char *, const char *>> fields)
{
    WebRequest req{http::verb::post, "/login", 11};
    for (auto &[k, v] : fields) req.insert(k, v);
    return req;
}

TEST(WebRequestPlace, AProxysAddressIsBelievedOnlyFromLoopbackWhenBehindOne) {
    const ip::address loop = ip::make_address("127.0.0.1"), far = ip::make_address("192.0.2.9");
    WebRequest proxied = with_headers({{"X-Forwarded-For", "6.6.6.6, 198.51.100.20"}, {"X-Forwarded-Proto", "https"}});
    struct Case {
        const char *what;
        ip::address peer;
        bool tls, behind_proxy;
        const char *client, *scheme;
    } cases[] = {
        {"behind a proxy, from it", loop, false, true, "198.51.100.20", "https"},
        {"behind a proxy on another machine", far, false, true, "192.0.2.9", "https"},
        {"no proxy: the headers are the client's own words", loop, false, false, "127.0.0.1", "http"},
        {"TLS of its own", far, true, false, "192.0.2.9", "https"},
    };
    for (const Case &c : cases) {
        RequestPlace p = request_place(proxied, c.peer, c.tls, c.behind_proxy);
        EXPECT_EQ(p.client, c.client) << c.what;
        EXPECT_EQ(p.scheme, c.scheme) << c.what;
    }
    // A last entry that is no address: the proxy's own.
    RequestPlace junk = request_place(with_headers({{"X-Forwarded-For", "1.2.3.4, junk"}}), loop, false, true);
    EXPECT_EQ(junk.client, "127.0.0.1");
    RequestPlace plain = request_place(with_headers({}), loop, false, true);
    EXPECT_EQ(plain.client, "127.0.0.1");
    EXPECT_EQ(plain.scheme, "http");
}

TEST(WebRequestFields, CookieAndFormValues) {
    EXPECT_EQ(cookie_value("a=1; quortela_session=XYZ; b=2", "quortela_session"), "XYZ");
    EXPECT_EQ(cookie_value("quortela_session=XYZ", "quortela_session"), "XYZ");
    EXPECT_EQ(cookie_value("xquortela_session=XYZ", "quortela_session"), "");
    EXPECT_EQ(cookie_value("", "quortela_session"), "");
    EXPECT_EQ(form_value("token=abc_-9", "token"), "abc_-9");
    EXPECT_EQ(form_value("x=1&token=a%2Bb+c&y=2", "token"), "a+b c");
    EXPECT_EQ(form_value("tokenx=abc", "token"), "");
    EXPECT_EQ(form_value("token=%zz", "token"), "%zz");
    EXPECT_EQ(form_value("", "token"), "");
}

TEST(WebListen, ANonLoopbackAddressNeedsTlsOrAProxy) {
    struct Case {
        const char *listen;
        bool tls, proxy, allowed;
    } cases[] = {
        {"127.0.0.1:8023", false, false, true},
        {"127.5.6.7:8023", false, false, true},
        {"localhost:8023", false, false, true},
        {"[::1]:8023", false, false, true},
        {"[::ffff:127.0.0.1]:8023", false, false, true},
        {"0.0.0.0:8023", false, false, false},
        {"[::]:8023", false, false, false},
        {"192.168.1.5:8023", false, false, false},
        {"192.168.1.5:8023", true, false, true},
        {"0.0.0.0:8023", false, true, true},
    };
    for (const Case &c : cases) {
        WebOptions o;
        std::string error;
        ASSERT_TRUE(parse_listen(c.listen, o.address, o.port, error)) << c.listen << ": " << error;
        o.behind_proxy = c.proxy;
        EXPECT_EQ(listen_allowed(o, c.tls, error), c.allowed) << c.listen;
        if (!c.allowed) {
            EXPECT_NE(error.find("without TLS"), std::string::npos) << error;
        }
    }
    for (const char *bad : {"8023", "127.0.0.1", "127.0.0.1:", "127.0.0.1:65536", "127.0.0.1:80a",
                            "bbs.example.org:8023", ":8023"}) {
        WebOptions o;
        std::string error;
        EXPECT_FALSE(parse_listen(bad, o.address, o.port, error)) << bad;
        EXPECT_NE(error.find("--listen"), std::string::npos) << error;
    }
}

TEST(WebOptions, CommandLineAndTheLoginLink) {
    std::vector<std::string> words = {"web", "--listen", "[::1]:9000", "--dir", "/srv/cons", "--url"};
    std::vector<char *> argv;
    for (auto &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    WebOptions o;
    std::string error;
    ASSERT_TRUE(parse_web_options((int)words.size(), argv.data(), o, error)) << error;
    EXPECT_TRUE(o.url);
    EXPECT_EQ(o.port, 9000);
    ASSERT_EQ(o.dirs.dirs.size(), 1u);
    EXPECT_EQ(o.dirs.dirs[0], "/srv/cons");
    WebConfig cfg;
    EXPECT_EQ(login_link(o, cfg, "TOK"), "http://[::1]:9000/#token=TOK");
    cfg.certificate = "c.pem";
    cfg.key = "k.pem";
    EXPECT_EQ(login_link(o, cfg, "TOK"), "https://[::1]:9000/#token=TOK");
    cfg.url = "https://bbs.example.org";
    EXPECT_EQ(login_link(o, cfg, "TOK"), "https://bbs.example.org/#token=TOK");

    std::vector<std::string> bad = {"web", "--listn=1"};
    std::vector<char *> bargv;
    for (auto &w : bad) bargv.push_back(w.data());
    bargv.push_back(nullptr);
    WebOptions b;
    EXPECT_FALSE(parse_web_options(2, bargv.data(), b, error));
    EXPECT_NE(error.find("unknown option --listn=1"), std::string::npos) << error;
}

// The login link is printed only for a port this user serves: who serves
// it comes from the kernel's tables, the wildcard and IPv4 in IPv6 counted.
TEST(WebListenOwner, TheTablesNameWhoServesThePort) {
    const std::string head = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    auto row = [](const char *local, const char *st, int uid) {
        return std::string("   0: ") + local + " 00000000:0000 " + st +
               " 00000000:00000000 00:00000000 00000000  " + std::to_string(uid) + "        0 4711 1\n";
    };
    const std::string v6zero(32, '0');
    struct Case {
        const char *what;
        std::string tcp, tcp6;
        const char *address;
        std::vector<uid_t> owners;
    } cases[] = {
        {"bound to it", row("0100007F:1F47", "0A", 1002), "", "127.0.0.1", {1002}},
        {"another port", row("0100007F:1F48", "0A", 1002), "", "127.0.0.1", {}},
        {"not listening", row("0100007F:1F47", "01", 1002), "", "127.0.0.1", {}},
        {"another address", row("0200007F:1F47", "0A", 1002), "", "127.0.0.1", {}},
        {"the IPv4 wildcard", row("00000000:1F47", "0A", 1003), "", "127.0.0.1", {1003}},
        {"the IPv6 wildcard", "", row((v6zero + ":1F47").c_str(), "0A", 1004), "127.0.0.1", {1004}},
        {"IPv4 in IPv6", "", row("0000000000000000FFFF00000100007F:1F47", "0A", 1005), "127.0.0.1", {1005}},
        {"::1", "", row("00000000000000000000000001000000:1F47", "0A", 0), "::1", {0}},
        {"::1 is not 127.0.0.1", "", row("00000000000000000000000001000000:1F47", "0A", 0), "127.0.0.1", {}},
        {"a line that is no row", "garbage 0A\n", "", "127.0.0.1", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tcp_listener_owners(ip::make_address(c.address), 0x1F47, {head + c.tcp, head + c.tcp6}),
                  c.owners);
    }
}

TEST(WebListenOwner, APortThisProcessListensOnIsItsUsers) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len), 0);
    const unsigned short port = ntohs(a.sin_port);
    EXPECT_EQ(tcp_listener_owners(ip::make_address("127.0.0.1"), port), std::vector<uid_t>{getuid()});
    close(fd);
    EXPECT_TRUE(tcp_listener_owners(ip::make_address("127.0.0.1"), port).empty());
}

}  // namespace
