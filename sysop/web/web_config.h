// $XDG_CONFIG_HOME/quortela/web.cfg: the web console's settings, in the
// form of QUORTELA.CFG (a keyword, blanks, a value; a semicolon starts a
// comment; keywords in any case):
//
//   Certificate  /etc/letsencrypt/live/bbs.example.org/fullchain.pem
//   Key          /etc/letsencrypt/live/bbs.example.org/privkey.pem
//   Url          https://bbs.example.org:8023
//
// Certificate and Key (PEM; a relative path is taken from the file's
// directory) turn TLS on; Url is the address the login link starts with,
// for a name the listen address does not tell (a proxy, a certificate's
// name).
#pragma once
#include <string>

struct WebConfig {
    std::string certificate;
    std::string key;
    std::string url;
    bool tls() const { return !certificate.empty(); }
};

// Reads `path`; a file that is not there is no settings at all. False with
// `error` set for a file that cannot be read, is not the user's (or root's)
// or may be written by others, a line not understood (with its number), an
// unknown keyword, a Certificate without a Key or the other way round, or a
// Url that is not http:// or https://.
bool read_web_config(const std::string &path, WebConfig &out, std::string &error);
