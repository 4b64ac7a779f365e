/*
 * Reads the settings file line by line into a WebConfig, after checking who owns it and who may
 * write it. The first fault ends the reading with a message, and what earlier lines set stays in
 * the output, so a caller must not use it after false. A keyword given twice keeps its last value.
 */
#include "sysop/web/web_config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <strings.h>

namespace {

std::string trim(const std::string &s)
{
    // The carriage return counts as a blank, so a file with CRLF line ends reads the same.
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::string beside(const std::string &file, const std::string &path)
{
    // With the file "/a/web.cfg", "cert.pem" becomes "/a/cert.pem"; an absolute path stays as it
    // is.
    if (path.empty() || path[0] == '/') return path;
    size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? path : file.substr(0, slash + 1) + path;
}

}  // namespace

bool read_web_config(const std::string &path, WebConfig &out, std::string &error)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        // Only a missing file counts as no settings; any other failure, such as a directory that
        // may not be searched, is an error.
        if (errno == ENOENT) return true;
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (st.st_uid != geteuid() && st.st_uid != 0) {
        error = path + " belongs to uid " + std::to_string(st.st_uid) + ", not to you; refused";
        return false;
    }
    // The write bits of group and others: mode 0644 passes, 0664 is refused.
    if (st.st_mode & 022) {
        error = path + " may be written by others than you; refused (chmod go-w it)";
        return false;
    }
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        // The comment is cut before the line is split, so a value cannot contain a semicolon, not
        // even in quotes.
        size_t semi = line.find(';');
        if (semi != std::string::npos) line.erase(semi);
        line = trim(line);
        if (line.empty()) continue;
        size_t blank = line.find_first_of(" \t");
        std::string keyword = line.substr(0, blank);
        // A keyword standing alone has no blank after it, gets an empty value and is refused
        // below.
        std::string value = blank == std::string::npos ? "" : trim(line.substr(blank));
        std::string where = path + " line " + std::to_string(number) + ": ";
        if (value.empty()) {
            error = where + keyword + " without a value";
            return false;
        }
        if (strcasecmp(keyword.c_str(), "Certificate") == 0) {
            out.certificate = beside(path, value);
        } else if (strcasecmp(keyword.c_str(), "Key") == 0) {
            out.key = beside(path, value);
        } else if (strcasecmp(keyword.c_str(), "Url") == 0) {
            // rfind from position 0 tests the beginning only; the scheme must be in lower case.
            if (value.rfind("http://", 0) != 0 && value.rfind("https://", 0) != 0) {
                error = where + "Url must begin with http:// or https://";
                return false;
            }
            while (!value.empty() && value.back() == '/') value.pop_back();
            out.url = value;
        } else {
            error = where + "unknown keyword " + keyword + " (known: Certificate, Key, Url)";
            return false;
        }
    }
    // Checked after the last line, as the two may come in either order.
    if (out.certificate.empty() != out.key.empty()) {
        error = path + ": " + (out.certificate.empty() ? "Key without a Certificate" : "Certificate without a Key");
        return false;
    }
    return true;
}
