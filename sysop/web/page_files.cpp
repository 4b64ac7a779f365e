/*
 * Finds a built-in file by the exact name in a request's path and tells its content type from the
 * name's ending. The path is compared as it comes, with no decoding and no folding of case, so
 * anything else gives null.
 */
#include "sysop/web/page_files.h"

#include <cstring>

const PageFile *find_page_file(std::string_view path)
{
    if (path == "/") path = "/index.html";
    if (path.empty() || path[0] != '/') return nullptr;
    path.remove_prefix(1);
    for (size_t i = 0; i < kPageFileCount; i++)
        if (path == kPageFiles[i].name) return &kPageFiles[i];
    return nullptr;
}

std::string_view page_file_type(std::string_view name)
{
    struct Type {
        const char *ending, *type;
    } static const types[] = {
        {".html", "text/html; charset=utf-8"},  {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},    {".woff2", "font/woff2"},
        {".woff", "font/woff"},                 {".ttf", "font/ttf"},
        {".svg", "image/svg+xml"},              {".png", "image/png"},
        {".ico", "image/x-icon"},               {".json", "application/json"},
        {".webmanifest", "application/manifest+json"}, {".wav", "audio/wav"},
        {".mp3", "audio/mpeg"},                 {".ogg", "audio/ogg"},
    };
    for (const Type &t : types) {
        size_t n = std::strlen(t.ending);
        // The size test keeps the subtraction from going below zero; a name that is nothing but an
        // ending gets the fallback type.
        if (name.size() > n && name.substr(name.size() - n) == t.ending) return t.type;
    }
    return "application/octet-stream";
}
