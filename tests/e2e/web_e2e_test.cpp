// `quortela web` run as the sysop runs it (the door's `web` word, which
// execs quortela-web), spoken to over real sockets: the page and its
// headers, the login with the token and its slow-down, the cookie, the
// Origin and session checks before the WebSocket, the logout, TLS from
// web.cfg, the refusals at start, and the bound on connections.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/proc_harness.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using e2e::TempDir;
using e2e::shell;

using Response = http::response<http::string_body>;

// quortela web in its own process, with a configuration directory and a
// console directory of its own.
class WebProcess {
public:
    // The server is pointed here with --dir. No door ever puts a socket in it, so the node lists
    // these tests receive come from an empty directory.
    WebProcess() { mkdir(consoles_.file("c").c_str(), 0700); }
    // Stops the server even when a failed ASSERT leaves the test early. The body runs before the
    // members are destroyed, so the process is gone before its directories' objects are.
    ~WebProcess() { stop(); }

    const TempDir &config() const { return config_; }
    std::string token() const
    {
        // The server writes this file itself, so the token can be read only after start() has run
        // it. The trailing newline is cut so that the token can go straight into a form body or a
        // comparison.
        std::string t = config_.read("quortela/web-token");
        while (!t.empty() && t.back() == '\n') t.pop_back();
        return t;
    }

    // Runs `quortela web ARGS...` and waits for its listening line; false
    // when it ends first (its status in exit_status()).
    bool start(std::vector<std::string> args)
    {
        // Only stdout goes through a pipe, since start() waits for a line on it. Stderr goes to a
        // file, which log() can read at any time while the server runs.
        int out[2];
        if (pipe(out) != 0) return false;
        std::vector<std::string> argv = {QUORTELA_BINARY, "web", "--dir=" + consoles_.file("c")};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_ = fork();
        if (pid_ == 0) {
            // Set in the child alone, so the test's own environment stays as it is. The server
            // then keeps its token and looks for web.cfg under quortela/ in config_.
            setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
            dup2(out[1], 1);
            // Appending keeps the messages of earlier writes: a second start() on the same object
            // would add to the log, not replace it.
            int err = open(config_.file("stderr").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            dup2(err, 2);
            close(out[0]);
            // execv wants a null-terminated array of writable pointers. They point into the
            // strings of argv, which must stay unchanged until the exec.
            std::vector<char *> v;
            for (auto &a : argv) v.push_back(a.data());
            v.push_back(nullptr);
            execv(v[0], v.data());
            // Reached only when execv fails. _exit skips the exit handlers the child inherited
            // from the test, and 127 then shows up in exit_status().
            _exit(127);
        }
        // Without this the parent would hold a write end itself, and read() below would never
        // report the end of output when the server exits.
        close(out[1]);
        std::string said;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(e2e::kPatienceMs);
        std::smatch m;
        static const std::regex listening("listening on (https?)://127\\.0\\.0\\.1:([0-9]+) ");
        while (std::chrono::steady_clock::now() < deadline && !std::regex_search(said, m, listening)) {
            struct pollfd p = {out[0], POLLIN, 0};
            // Waits at most 100 ms at a time, so the deadline is looked at again even when the
            // server says nothing.
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[512];
            ssize_t n = read(out[0], buf, sizeof buf);
            // End of output before the listening line, as when the server prints a link or refuses
            // to start.
            if (n <= 0) break;
            said.append(buf, (size_t)n);
        }
        close(out[0]);
        output_ = said;
        // Searched once more because the loop tests the deadline first and may leave without
        // looking at the last bytes read. The matches in m point into said, so said must not
        // change before the port is taken from it.
        if (!std::regex_search(said, m, listening)) {
            int st = 0;
            waitpid(pid_, &st, 0);
            // The process has been reaped. Forgetting its pid keeps stop() from signalling a
            // number the system may have given to another process.
            pid_ = -1;
            // An ending by signal has no exit status and is reported as -1, the same value as
            // before any start.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            return false;
        }
        port_ = (unsigned short)std::stoi(m[2]);
        return true;
    }

    void stop()
    {
        // Nothing to stop before a start, after a failed one or after an earlier stop(). The check
        // also matters because kill() with 0 or -1 would signal a whole group of processes, not
        // one.
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int st = 0;
        // Waits without a limit for the server to act on SIGTERM, which also leaves no zombie
        // behind.
        waitpid(pid_, &st, 0);
        pid_ = -1;
    }

    unsigned short port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    // Always the http scheme. The TLS test must build its https origin itself.
    std::string origin() const { return "http://" + host(); }
    std::string log() const { return config_.read("stderr"); }
    std::string output() const { return output_; }
    int exit_status() const { return status_; }

private:
    TempDir config_, consoles_;
    pid_t pid_ = -1;
    unsigned short port_ = 0;
    int status_ = -1;
    std::string output_;
};

// The socket must already be open, because before that it has no native handle to set the options
// on. The timeout is in whole seconds: what kPatienceMs holds beyond a multiple of 1000 is
// dropped.
void patient(tcp::socket &s)
{
    struct timeval tv = {e2e::kPatienceMs / 1000, 0};
    setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(s.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The WebSocket upgrade the page makes, on a connected socket: the server's
// own Origin and the session's cookie.
void upgrade_as_page(websocket::stream<tcp::socket> &ws, const WebProcess &w, const std::string &cookie)
{
    patient(ws.next_layer());
    // The decorator runs when handshake() builds its request, so it has to be set first. It holds
    // w and cookie by reference, which is enough because the handshake happens before this
    // function returns.
    ws.set_option(websocket::stream_base::decorator([&](websocket::request_type &req) {
        req.set(http::field::origin, w.origin());
        req.set(http::field::cookie, cookie);
    }));
    // This overload throws when the server refuses the upgrade, which fails the test. Refusals are
    // checked with upgrade() instead, which hands back the plain HTTP response.
    ws.handshake(w.host(), "/ws");
}

// One request on a connection of its own.
Response request(const WebProcess &w, http::verb verb, const std::string &target,
                 std::vector<std::pair<std::string, std::string>> fields = {}, const std::string &body = "")
{
    // The connection closes when this returns, so no request depends on keep-alive from an earlier
    // one. Network errors throw and fail the test.
    asio::io_context io;
    tcp::socket s(io);
    s.connect({asio::ip::make_address("127.0.0.1"), w.port()});
    patient(s);
    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, w.host());
    // set() replaces a field of the same name, so a later pair wins over an earlier one and could
    // even replace the Host above.
    for (auto &[k, v] : fields) req.set(k, v);
    if (!body.empty()) {
        req.set(http::field::content_type, "application/x-www-form-urlencoded");
        req.body() = body;
    }
    // Works out Content-Length from the body, so it must come after the body is set and before the
    // write.
    req.prepare_payload();
    http::write(s, req);
    beast::flat_buffer buf;
    Response res;
    http::read(s, buf, res);
    return res;
}

Response login(const WebProcess &w, const std::string &token, const std::string &origin)
{
    std::vector<std::pair<std::string, std::string>> f;
    // An empty origin means no Origin field at all, which is a different case from a field with a
    // wrong value.
    if (!origin.empty()) f.push_back({"Origin", origin});
    // The token goes in as it is, without percent-encoding.
    return request(w, http::verb::post, "/login", f, "token=" + token);
}

// The upgrade request for /ws, as a browser sends it.
Response upgrade(const WebProcess &w, const std::string &origin, const std::string &cookie)
{
    // Sent through request(), which reads one ordinary response and drops the connection. That
    // suits the refusals, where only the status and headers matter. The origin is passed on word
    // for word, so "null" arrives as that text.
    std::vector<std::pair<std::string, std::string>> f = {
        {"Upgrade", "websocket"}, {"Connection", "Upgrade"}, {"Sec-WebSocket-Version", "13"},
        {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}, {"Origin", origin}};
    if (!cookie.empty()) f.push_back({"Cookie", cookie});
    return request(w, http::verb::get, "/ws", f);
}

std::string header(const Response &r, const char *name)
{
    // The name is matched without regard to case. A missing field and an empty one both give "",
    // so a check against "" covers either.
    auto it = r.find(name);
    return it == r.end() ? "" : std::string(it->value());
}

// Used on error responses as well as on pages, since the headers are expected on both. The text in
// what tells which response failed.
void expect_secure_headers(const Response &r, const std::string &what)
{
    EXPECT_EQ(header(r, "Cache-Control"), "no-store") << what;
    EXPECT_EQ(header(r, "X-Content-Type-Options"), "nosniff") << what;
    EXPECT_EQ(header(r, "Referrer-Policy"), "no-referrer") << what;
    EXPECT_EQ(header(r, "X-Frame-Options"), "DENY") << what;
    // Looked at piece by piece, not as a whole, so other directives can be added to the policy
    // without breaking this.
    std::string csp = header(r, "Content-Security-Policy");
    EXPECT_NE(csp.find("default-src 'self'"), std::string::npos) << what << ": " << csp;
    EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos) << what << ": " << csp;
    EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos) << what << ": " << csp;
}

TEST(WebE2e, ServesTheBuiltInPageWithTheHeadersThatKeepItSafe) {
    WebProcess w;
    ASSERT_TRUE(w.start({"--listen", "127.0.0.1:0"})) << w.log();
    Response page = request(w, http::verb::get, "/");
    EXPECT_EQ(page.result_int(), 200);
    EXPECT_EQ(header(page, "Content-Type"), "text/html; charset=utf-8");
    int status = 0;
    // Compared byte for byte with the source file, so a built-in copy that was not brought up to
    // date fails here.
    EXPECT_EQ(page.body(), shell("cat '" QUORTELA_SOURCE_DIR "/web/index.html'", status));
    expect_secure_headers(page, "/");
    // The policy has to name the real port, which is known only once the server listens when it
    // was asked for port 0.
    EXPECT_NE(header(page, "Content-Security-Policy").find("connect-src 'self' ws://" + w.host()), std::string::npos);

    Response js = request(w, http::verb::get, "/app.js");
    EXPECT_EQ(js.result_int(), 200);
    EXPECT_EQ(header(js, "Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(js.body(), shell("cat '" QUORTELA_SOURCE_DIR "/web/app.js'", status));
    // The query must not take part in finding the file: "/app.css?v=1" is answered as "/app.css".
    Response css = request(w, http::verb::get, "/app.css?v=1");
    EXPECT_EQ(css.result_int(), 200);
    EXPECT_EQ(header(css, "Content-Type"), "text/css; charset=utf-8");

    // The targets go out exactly as written, with no tidying on the client side, so the plain and
    // the encoded dots both reach the server. "/web/index.html" is where the page lies in the
    // source tree, not an address it is served at.
    for (const char *t : {"/../../etc/passwd", "/%2e%2e/etc/passwd", "/web/index.html", "/nothing"}) {
        Response r = request(w, http::verb::get, t);
        EXPECT_EQ(r.result_int(), 404) << t;
        expect_secure_headers(r, t);
    }
    // A known path with the wrong method is told apart from an unknown path: 405, not 404.
    EXPECT_EQ(request(w, http::verb::delete_, "/").result_int(), 405);
    EXPECT_EQ(request(w, http::verb::get, "/login").result_int(), 405);
}

TEST(WebE2e, LoginSlowDownCookieOriginAndTheWebSocket) {
    WebProcess w;
    ASSERT_TRUE(w.start({"--listen", "127.0.0.1:0"})) << w.log();
    const std::string token = w.token();
    // An ASSERT, because the wrong token below is made from token[0] and token.substr(1), which
    // need a token that is not empty.
    ASSERT_EQ(token.size(), 43u);

    // No cookie: no session, no WebSocket.
    EXPECT_EQ(request(w, http::verb::get, "/session").result_int(), 401);
    Response nows = upgrade(w, w.origin(), "");
    EXPECT_EQ(nows.result_int(), 401);
    expect_secure_headers(nows, "/ws without a cookie");
    // A cookie of the right name is not enough; its value has to belong to a session.
    EXPECT_EQ(upgrade(w, w.origin(), "quortela_session=made-up").result_int(), 401);

    // A foreign page's login, or one without an Origin, is not even tried.
    EXPECT_EQ(login(w, token, "http://evil.example").result_int(), 403);
    // These two must not start the waiting time. If they did, the wrong token tried next would get
    // 429 where 401 is expected.
    EXPECT_EQ(login(w, token, "").result_int(), 403);

    // A wrong token (the right one with its first letter changed): 401, then
    // the address waits; meanwhile even the right token is not compared.
    Response wrong = login(w, (token[0] == 'x' ? "y" : "x") + token.substr(1), w.origin());
    // The changed letter always differs: a token starting with "x" gets "y", any other gets "x".
    // The length stays the same, so only the content can be what is refused.
    EXPECT_EQ(wrong.result_int(), 401);
    EXPECT_EQ(nlohmann::json::parse(wrong.body())["error"], "wrong token");
    EXPECT_EQ(header(wrong, "Set-Cookie"), "");
    Response slowed = login(w, token, w.origin());
    EXPECT_EQ(slowed.result_int(), 429);
    EXPECT_EQ(header(slowed, "Retry-After"), "1");
    EXPECT_EQ(header(slowed, "Set-Cookie"), "");
    // A little longer than the one second Retry-After asked for, so the next login is past the
    // wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));

    Response ok = login(w, token, w.origin());
    ASSERT_EQ(ok.result_int(), 204) << ok.body();
    // regex_match has to cover the whole field, so an extra attribute fails too, among them
    // Secure, which is expected only over TLS. 43200 seconds are 12 hours.
    std::string set = header(ok, "Set-Cookie");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(set, m, std::regex("quortela_session=([A-Za-z0-9_-]{43}); Path=/; HttpOnly; "
                                                     "SameSite=Strict; Max-Age=43200")))
        << set;
    // Only name and value go back to the server; the attributes after them are for the browser.
    const std::string cookie = "quortela_session=" + m[1].str();
    EXPECT_EQ(request(w, http::verb::get, "/session", {{"Cookie", cookie}}).result_int(), 200);

    // The WebSocket: a foreign Origin is refused before the upgrade, even
    // with the cookie (a page elsewhere the sysop's browser runs).
    EXPECT_EQ(upgrade(w, "http://evil.example:" + std::to_string(w.port()), cookie).result_int(), 403);
    // Browsers send the word "null" as the Origin of a page that has none of its own, such as a
    // sandboxed frame. It must not pass for a missing or matching one.
    EXPECT_EQ(upgrade(w, "null", cookie).result_int(), 403);

    // The server's own Origin and the session: upgraded, and the bridge's
    // node list comes at once.
    asio::io_context io;
    websocket::stream<tcp::socket> ws(io);
    ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), w.port()});
    upgrade_as_page(ws, w, cookie);
    beast::flat_buffer buf;
    ws.read(buf);
    EXPECT_TRUE(ws.got_text());
    nlohmann::json first = nlohmann::json::parse(beast::buffers_to_string(buf.data()));
    EXPECT_EQ(first["t"], "nodes") << first.dump();

    // The logout ends the session and closes its WebSocket.
    Response out = request(w, http::verb::post, "/logout", {{"Origin", w.origin()}, {"Cookie", cookie}});
    EXPECT_EQ(out.result_int(), 204);
    // Max-Age=0 makes the browser drop its cookie at once.
    EXPECT_NE(header(out, "Set-Cookie").find("Max-Age=0"), std::string::npos);
    // The old cookie is sent again by hand, which shows that the session ended on the server and
    // not just in the browser.
    EXPECT_EQ(request(w, http::verb::get, "/session", {{"Cookie", cookie}}).result_int(), 401);
    beast::error_code ec;
    // Messages sent before the logout may still come first, so up to ten reads are made until one
    // fails. read() appends to buf, so it is emptied each time.
    for (int i = 0; i < 10 && !ec; i++) {
        buf.consume(buf.size());
        ws.read(buf, ec);
    }
    EXPECT_TRUE(ec) << "the WebSocket stayed open after the logout";

    // Nothing the server wrote names the token.
    std::string log = w.log();
    EXPECT_EQ(log.find(token), std::string::npos) << log;
    // Also shows that the log was really captured; with an empty log the check for the token would
    // pass without proving anything.
    EXPECT_NE(log.find("wrong token from 127.0.0.1"), std::string::npos) << log;
}

// A browser that stops reading while the server has answers for it: the
// server lets it go (a bound on what waits for it, a write blocked 5 s) and
// serves everyone else meanwhile.
TEST(WebE2e, ABrowserThatStopsReadingIsLetGo) {
    WebProcess w;
    ASSERT_TRUE(w.start({"--listen", "127.0.0.1:0"})) << w.log();
    Response ok = login(w, w.token(), w.origin());
    ASSERT_EQ(ok.result_int(), 204);
    std::string cookie = header(ok, "Set-Cookie");
    // Keeps what stands before the first ";", which is the name=value pair.
    cookie = cookie.substr(0, cookie.find(';'));

    asio::io_context io;
    websocket::stream<tcp::socket> ws(io);
    // Opened by hand so that the small receive buffer is set before connecting, when TCP settles
    // its window. With little room on this side, the server's writes back up sooner.
    ws.next_layer().open(tcp::v4());
    int small = 4096;
    setsockopt(ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), w.port()});
    upgrade_as_page(ws, w, cookie);
    // Each of these gets an answer ("node 9999 has no door"); none is read.
    const std::string open = R"({"t":"open","node":9999})";
    beast::error_code ec;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool let_go = false;
    for (int i = 0; !ec && std::chrono::steady_clock::now() < deadline; i++) {
        ws.write(asio::buffer(open), ec);
        // The log is read and a second client served on every 1000th message, starting with the
        // first. Doing so each time would slow the flood down.
        if (i % 1000 == 0) {
            let_go = w.log().find("let go of the browser at 127.0.0.1") != std::string::npos;
            if (let_go) break;
            // Everyone else is still served.
            EXPECT_EQ(request(w, http::verb::get, "/app.css").result_int(), 200);
        }
    }
    // The loop above may also end because a write failed, before the log was looked at again. This
    // gives the log line up to 10 more seconds, 100 times 100 ms.
    for (int i = 0; i < 100 && !let_go; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        let_go = w.log().find("let go of the browser at 127.0.0.1") != std::string::npos;
    }
    EXPECT_TRUE(let_go) << w.log();
    EXPECT_NE(w.log().find("does not keep up"), std::string::npos) << w.log();
    // Its connection ends: what was sent before comes, then the end.
    beast::flat_buffer buf;
    // If a write has already failed, ec is set and nothing is read. Otherwise the answers still on
    // their way are read and dropped until the connection's end shows as an error.
    for (int i = 0; i < 1000000 && !ec; i++) {
        buf.consume(buf.size());
        ws.read(buf, ec);
    }
    EXPECT_TRUE(ec);
    EXPECT_EQ(request(w, http::verb::get, "/").result_int(), 200);
}

TEST(WebE2e, UrlPrintsTheLoginLinkWithTheTokenInItsFragment) {
    WebProcess w;
    // start() gives false because the program prints the link and ends without a listening line.
    // Nothing connects to port 8099; a fixed number just makes the expected link known beforehand.
    EXPECT_FALSE(w.start({"--listen", "127.0.0.1:8099", "--url"}));
    EXPECT_EQ(w.exit_status(), 0) << w.log();
    // The whole output is compared, so nothing but the link may be printed. Browsers do not send
    // the part after "#" to a server.
    EXPECT_EQ(w.output(), "http://127.0.0.1:8099/#token=" + w.token() + "\n");
    struct stat st;
    ASSERT_EQ(stat(w.config().file("quortela/web-token").c_str(), &st), 0);
    // The mask removes the file type bits, leaving the permissions: read and write for the owner
    // only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(WebE2e, RefusesToListenBeyondLoopbackWithoutTls) {
    WebProcess w;
    EXPECT_FALSE(w.start({"--listen", "0.0.0.0:0"}));
    // Status 1 is a refusal to run with a well-formed address; the malformed one below gives 2.
    EXPECT_EQ(w.exit_status(), 1);
    std::string log = w.log();
    EXPECT_NE(log.find("quortela web: refusing to listen on "), std::string::npos) << log;
    EXPECT_NE(log.find("without TLS"), std::string::npos) << log;
    EXPECT_NE(log.find("--insecure-behind-proxy"), std::string::npos) << log;

    // A second object has its own log, so the messages of the first run cannot satisfy the checks
    // of this one.
    WebProcess bad;
    EXPECT_FALSE(bad.start({"--listen", "127.0.0.1"}));
    EXPECT_EQ(bad.exit_status(), 2);
    EXPECT_NE(bad.log().find("give ADDR:PORT"), std::string::npos) << bad.log();
}

TEST(WebE2e, TlsFromWebCfgTheCookieIsSecureAndTheWebSocketOpens) {
    WebProcess w;
    int status = 0;
    // The key, the certificate and web.cfg must be in place before the server starts, so the
    // directory is made here.
    mkdir(w.config().file("quortela").c_str(), 0700);
    std::string made = shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout '" +
                                 w.config().file("quortela/key.pem") + "' -out '" +
                                 w.config().file("quortela/cert.pem") + "'",
                             status);
    ASSERT_EQ(status, 0) << made;
    // The names are relative and are found beside web.cfg, not in the directory the test runs in.
    w.config().write("quortela/web.cfg", "Certificate cert.pem\nKey key.pem\n");
    // TLS: a non-loopback address would be allowed; this test stays on
    // loopback.
    ASSERT_TRUE(w.start({"--listen", "127.0.0.1:0"})) << w.log();
    EXPECT_NE(w.output().find("https://127.0.0.1:"), std::string::npos) << w.output();

    asio::io_context io;
    ssl::context ctx(ssl::context::tls_client);
    // The certificate is self-signed, so checking it would fail. The test is about the server's
    // side.
    ctx.set_verify_mode(ssl::verify_none);
    beast::ssl_stream<tcp::socket> s(io, ctx);
    s.next_layer().connect({asio::ip::make_address("127.0.0.1"), w.port()});
    patient(s.next_layer());
    s.handshake(ssl::stream_base::client);
    http::request<http::string_body> req{http::verb::post, "/login", 11};
    req.set(http::field::host, w.host());
    req.set(http::field::origin, "https://" + w.host());
    req.body() = "token=" + w.token();
    req.prepare_payload();
    http::write(s, req);
    beast::flat_buffer buf;
    Response res;
    http::read(s, buf, res);
    EXPECT_EQ(res.result_int(), 204) << res.body();
    const std::string set = header(res, "Set-Cookie");
    EXPECT_NE(set.find("; Secure"), std::string::npos) << set;

    // The page's WebSocket over TLS, with that session: upgraded, and the
    // node list comes.
    websocket::stream<beast::ssl_stream<tcp::socket>> wss(io, ctx);
    // Three layers: WebSocket over TLS over TCP. Each is set up from the bottom, first the TCP
    // connection, then the TLS handshake, then the upgrade.
    wss.next_layer().next_layer().connect({asio::ip::make_address("127.0.0.1"), w.port()});
    patient(wss.next_layer().next_layer());
    wss.next_layer().handshake(ssl::stream_base::client);
    wss.set_option(websocket::stream_base::decorator([&](websocket::request_type &up) {
        up.set(http::field::origin, "https://" + w.host());
        up.set(http::field::cookie, set.substr(0, set.find(';')));
    }));
    wss.handshake(w.host(), "/ws");
    beast::flat_buffer frames;
    wss.read(frames);
    EXPECT_EQ(nlohmann::json::parse(beast::buffers_to_string(frames.data()))["t"], "nodes");

    // Plain HTTP to the TLS port gets nothing.
    tcp::socket plain(io);
    plain.connect({asio::ip::make_address("127.0.0.1"), w.port()});
    patient(plain);
    std::string get = "GET / HTTP/1.1\r\nHost: " + w.host() + "\r\n\r\n";
    asio::write(plain, asio::buffer(get));
    char c;
    beast::error_code ec;
    size_t n = plain.read_some(asio::buffer(&c, 1), ec);
    // Passes on an error, on no data, or on a byte that cannot begin "HTTP/1.1", such as that of a
    // TLS alert. The order matters: c is looked at only when a byte was read into it.
    EXPECT_TRUE(ec || n == 0 || c != 'H');
}

TEST(WebE2e, ConnectionsBeyondTheBoundAreClosedAtOnce) {
    WebProcess w;
    ASSERT_TRUE(w.start({"--listen", "127.0.0.1:0"})) << w.log();
    asio::io_context io;
    std::vector<std::unique_ptr<tcp::socket>> held;
    // These send nothing; being open is enough to take up the bound. connect() returns once the
    // system has queued the connection, maybe before the server accepts it, hence the pause after
    // the loop.
    for (int i = 0; i < 64; i++) {
        held.push_back(std::make_unique<tcp::socket>(io));
        held.back()->connect({asio::ip::make_address("127.0.0.1"), w.port()});
    }
    // The first 64 are the server's before the next comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tcp::socket extra(io);
    extra.connect({asio::ip::make_address("127.0.0.1"), w.port()});
    patient(extra);
    char c;
    beast::error_code ec;
    extra.read_some(asio::buffer(&c, 1), ec);
    // Connecting still works, as the system does that by itself. The bound shows as an orderly end
    // of the stream with no byte sent.
    EXPECT_EQ(ec, asio::error::eof) << ec.message();

    // Destroying the socket closes it and frees one place. After a pause for the server to notice,
    // the request below takes that place while the other 63 stay open.
    held.pop_back();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(request(w, http::verb::get, "/").result_int(), 200);
}

TEST(WebE2e, ARequestPastItsBoundsIsAnsweredAndClosed) {
    WebProcess w;
    ASSERT_TRUE(w.start({"--listen", "127.0.0.1:0"})) << w.log();
    // With "token=" in front the body is 5006 bytes. It is refused for its size, with 413, and not
    // as a wrong token, with 401.
    Response big = login(w, std::string(5000, 'a'), w.origin());
    EXPECT_EQ(big.result_int(), 413);
    // The server announces that it closes the connection, so it need not read the rest of the
    // body.
    EXPECT_FALSE(big.keep_alive());
    Response fat = request(w, http::verb::get, "/", {{"X-Padding", std::string(9000, 'p')}});
    EXPECT_EQ(fat.result_int(), 431);
    // Neither counted as a wrong token.
    EXPECT_EQ(login(w, w.token(), w.origin()).result_int(), 204);
}

TEST(WebE2e, TheDoorItselfLinksNoneOfTheWebLibraries) {
    int status = 0;
    std::string needed = shell("readelf -d '" QUORTELA_BINARY "'", status);
    ASSERT_EQ(status, 0) << needed;
    // Guards the loop below: if readelf listed no libraries at all, every search for a name would
    // pass without meaning anything.
    ASSERT_NE(needed.find("NEEDED"), std::string::npos) << needed;
    // Names are matched by their beginning, so any version of a library is found, and "libboost"
    // covers each of the Boost libraries. Only what the binary itself asks for is listed, not what
    // those libraries load in turn.
    for (const char *lib : {"libssl", "libcrypto", "libvterm", "libboost"})
        EXPECT_EQ(needed.find(lib), std::string::npos) << lib << "\n" << needed;
}

}  // namespace
