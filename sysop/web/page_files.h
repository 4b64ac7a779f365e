// The page's files (web/), built into the program: nothing is read from a
// directory at run time, so no request can name a file outside them.
#pragma once
#include <cstddef>
#include <string_view>

struct PageFile {
    const char *name;           // "index.html"
    const unsigned char *data;
    size_t size;
    std::string_view body() const { return {reinterpret_cast<const char *>(data), size}; }
};

// Generated at build time from web/ (scripts/embed_files.cmake).
extern const PageFile kPageFiles[];
extern const size_t kPageFileCount;

// The file a request's path names ("/" is index.html), or null.
const PageFile *find_page_file(std::string_view path);

// Its Content-Type, by the name's ending.
std::string_view page_file_type(std::string_view name);
