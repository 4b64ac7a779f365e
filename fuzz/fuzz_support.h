// Small helpers shared by the fuzz targets: one scratch directory per
// fuzzer process, files written into it and read back, a guard that keeps
// the process's working directory where it was, and a loud stop for a
// broken invariant (libFuzzer saves the input that caused it).
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace fuzz {

// A broken invariant: abort so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char *what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

inline void clear_dir(const std::string &dir) {
    DIR *d = ::opendir(dir.c_str());
    if (!d) return;
    while (dirent *e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        std::string path = dir + "/" + e->d_name;
        if (::unlink(path.c_str()) != 0) ::rmdir(path.c_str());
    }
    ::closedir(d);
}

namespace detail {
inline std::string &scratch_path() {
    static std::string path;
    return path;
}
inline void remove_scratch() {
    const std::string &dir = scratch_path();
    if (dir.empty()) return;
    clear_dir(dir);
    ::rmdir(dir.c_str());
}
}  // namespace detail

// The process's scratch directory (in memory when /dev/shm is there, as
// the drop-file writer syncs every file it replaces); removed at exit.
inline const std::string &scratch_dir() {
    std::string &dir = detail::scratch_path();
    if (!dir.empty()) return dir;
    const char *bases[] = {"/dev/shm", std::getenv("TMPDIR"), "/tmp"};
    for (const char *base : bases) {
        if (!base || !*base) continue;
        std::string tmpl = std::string(base) + "/quortela-fuzz.XXXXXX";
        if (::mkdtemp(tmpl.data())) {
            dir = tmpl;
            std::atexit(detail::remove_scratch);
            return dir;
        }
    }
    fail("no scratch directory");
}

inline void write_file(const std::string &path, std::string_view bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) fail("cannot write a scratch file");
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        fail("short write to a scratch file");
    std::fclose(f);
}

inline std::string read_file(const std::string &path) {
    std::string out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

// Every regular entry of the directory with its bytes.
inline std::map<std::string, std::string> snapshot(const std::string &dir) {
    std::map<std::string, std::string> files;
    DIR *d = ::opendir(dir.c_str());
    if (!d) return files;
    while (dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.' && (!e->d_name[1] || (e->d_name[1] == '.' && !e->d_name[2])))
            continue;
        files[e->d_name] = read_file(dir + "/" + e->d_name);
    }
    ::closedir(d);
    return files;
}

// Runs with `dir` as the working directory and goes back to the one before
// when it leaves scope, whatever the code under test changed it to.
class InDir {
public:
    explicit InDir(const std::string &dir) : back_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (back_ < 0 || ::chdir(dir.c_str()) != 0) fail("cannot enter the scratch directory");
    }
    ~InDir() {
        if (::fchdir(back_) != 0) fail("cannot return to the working directory");
        ::close(back_);
    }
    InDir(const InDir &) = delete;
    InDir &operator=(const InDir &) = delete;

private:
    int back_;
};

// A small deterministic hash of the input, for choices that must not
// depend on anything else.
inline uint32_t hash(const uint8_t *data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

}  // namespace fuzz
