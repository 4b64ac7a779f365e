// quortela web's command line, the listen address it may use, and the
// login link it prints.
#pragma once
#include <boost/asio/ip/address.hpp>
#include <string>

#include "sysop/live_doors.h"
#include "sysop/web/web_config.h"

struct WebOptions {
    boost::asio::ip::address address = boost::asio::ip::make_address("127.0.0.1");
    unsigned short port = 8023;
    bool url = false;           // --url: print the login link and exit
    bool behind_proxy = false;  // --insecure-behind-proxy
    bool help = false;
    ToolDirs dirs;
};

// The arguments after the command's name (argv[0]). False with `error` set
// for an unknown option or a bad --listen.
bool parse_web_options(int argc, char **argv, WebOptions &out, std::string &error);

// "ADDR:PORT": an IPv4 address, [IPv6] or localhost, and a port (0: any
// free one).
bool parse_listen(const std::string &text, boost::asio::ip::address &address, unsigned short &port,
                  std::string &error);

bool is_loopback(const boost::asio::ip::address &address);

// Whether the server may listen there: a loopback address always; any
// other only with TLS, or when told it is behind a proxy that terminates
// TLS. False with `error` saying why and what to do.
bool listen_allowed(const WebOptions &options, bool tls, std::string &error);

// The address as it goes into a URL: [v6], or this machine's name for the
// any-address.
std::string url_host(const boost::asio::ip::address &address);

// http(s)://HOST:PORT/#token=TOKEN, or the configuration's Url before
// "/#token=". The fragment never reaches a server's or a proxy's log.
std::string login_link(const WebOptions &options, const WebConfig &config, const std::string &token);

extern const char kWebUsage[];
