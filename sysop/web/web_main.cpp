// quortela-web: the sysop's consoles in a browser. Started by `quortela
// web` (the door's binary execs it, so the door itself links none of this).
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>

#include "pc/console_dir.h"
#include "sysop/web/console_bridge.h"
#include "sysop/web/listen_owner.h"
#include "sysop/web/web_app.h"
#include "sysop/web/web_config.h"
#include "sysop/web/web_options.h"
#include "sysop/web/web_server.h"
#include "sysop/web/web_token.h"

namespace asio = boost::asio;

namespace {

int fail(const std::string &why, int status = 1)
{
    std::fprintf(stderr, "quortela web: %s\n", why.c_str());
    return status;
}

}  // namespace

int main(int argc, char **argv)
{
    WebOptions options;
    std::string error;
    // Status 2 tells a bad command line from the other failures, which exit with 1.
    if (!parse_web_options(argc, argv, options, error)) return fail(error, 2);
    if (options.help) {
        std::fputs(kWebUsage, stdout);
        return 0;
    }

    const std::string dir = web_config_dir();
    WebConfig config;
    // Read before the listen check, which needs to know whether TLS is on.
    if (!read_web_config(dir + "/web.cfg", config, error)) return fail(error);
    if (!listen_allowed(options, config.tls(), error)) return fail(error);
    std::string token;
    bool made = false;
    if (!web_token(dir, token, error, &made)) return fail(error);
    // With --url the program only prints the link and ends; no server is started.
    if (options.url) {
        const std::string where = url_host(options.address) + " port " + std::to_string(options.port);
        const std::vector<uid_t> owners = tcp_listener_owners(options.address, options.port);
        // One listener of another user is enough to refuse, even beside one of your own. The loop
        // must come before the link is printed, as the link holds the token.
        for (uid_t owner : owners)
            if (owner != getuid())
                return fail(where + " is served by " + user_words(owner) +
                            ", not by you: the login link would give that user your token");
        // No listener is a warning, not a refusal. It goes to stderr, so stdout carries the link
        // alone and can be piped.
        if (owners.empty())
            std::fprintf(stderr, "quortela web: nothing listens on %s yet; start quortela web before "
                                 "opening the link\n", where.c_str());
        std::printf("%s\n", login_link(options, config, token).c_str());
        return 0;
    }
    if (made)
        std::fprintf(stderr, "quortela web: made a new login token in %s/web-token (quortela web --url prints "
                             "the link)\n", dir.c_str());

    // Stays null without a certificate, which is how the server and the line printed below know
    // that they are on plain HTTP. It is declared out here because the server is given the bare
    // pointer.
    std::unique_ptr<asio::ssl::context> tls;
    if (config.tls()) {
        tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        boost::system::error_code ec;
        // Leaves TLS 1.2 and later.
        tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                         asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
        tls->use_certificate_chain_file(config.certificate, ec);
        if (ec) return fail("the Certificate " + config.certificate + " of web.cfg: " + ec.message());
        // Loaded after the certificate, so OpenSSL can compare the two: a key that does not belong
        // to it fails here, at the start, and not at the first handshake.
        tls->use_private_key_file(config.key, asio::ssl::context::pem, ec);
        if (ec) return fail("the Key " + config.key + " of web.cfg: " + ec.message());
    }

    // Writing to a connection the peer has closed would otherwise end the whole process; ignored,
    // it comes back as an error of that write.
    std::signal(SIGPIPE, SIG_IGN);
    // One thread runs every handler, so handlers do not overlap and the login throttle's table
    // needs no lock. A handler that blocks holds up all the others.
    asio::io_context io(1);
    ConsoleBridge bridge(io, options.dirs);
    WebApp app(token, config.tls());
    app.log = [](const std::string &line) { std::fprintf(stderr, "quortela web: %s\n", line.c_str()); };
    // Made last and so destroyed first, while the app, the bridge and the io_context it was given
    // still exist.
    WebServer server(io, app, bridge, tls.get(), options.behind_proxy);
    if (!server.listen({options.address, options.port}, error)) return fail(error);
    std::printf("quortela web: listening on %s://%s:%u (quortela web --url prints the login link)\n",
                tls ? "https" : "http", url_host(options.address).c_str(), (unsigned)server.local_endpoint().port());
    // Into a pipe or a file stdout is buffered in blocks, and the line would stay unseen while
    // run() goes on.
    std::fflush(stdout);

    asio::signal_set stop(io, SIGINT, SIGTERM);
    // Runs as an ordinary handler inside io.run(), not in signal context, so it may call into the
    // server. io.stop() then makes run() return even with operations still pending.
    stop.async_wait([&](const boost::system::error_code &, int) {
        server.stop();
        io.stop();
    });
    io.run();
    return 0;
}
