// The login token: made once, at the first start, and kept in the user's
// configuration directory ($XDG_CONFIG_HOME/quortela, ~/.config/quortela
// when unset). The file is the user's alone (0600, in a 0700 directory);
// one that another user could have put there or could read is refused, so
// nobody else learns or chooses the token. No message names the token.
#pragma once
#include <string>

// $XDG_CONFIG_HOME/quortela (an absolute XDG_CONFIG_HOME only), else
// $HOME/.config/quortela, else the passwd entry's home.
std::string web_config_dir();

// Opens the configuration directory `dir`, making it 0700 (and its parent,
// 0700 too) when missing. Refuses one that is not a directory or not this
// user's; one of this user's that others may enter is put right (0700).
// The descriptor (O_DIRECTORY), or -1 with `error` set.
int open_web_config_dir(const std::string &dir, std::string &error);

// The token in `dir`/web-token, made when the file is not there (created
// with O_EXCL|O_NOFOLLOW, mode 0600); `made` tells which. False with
// `error` set for a file that is a link, not a regular file, not this
// user's, readable or writable by group or others, or not a token.
bool web_token(const std::string &dir, std::string &token, std::string &error, bool *made = nullptr);

// A token's form: base64url, at least 32 characters.
bool looks_like_token(const std::string &text);
