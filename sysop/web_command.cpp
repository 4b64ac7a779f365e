// `quortela web`: runs quortela-web, the program that serves the consoles
// to a browser. It is a program of its own so that the door links none of
// its libraries (Boost, OpenSSL, libvterm). It is found by the door's own
// path (/proc/self/exe), never through PATH or the environment: beside the
// door in a build tree, in PREFIX/lib/quortela installed.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sysop/sysop.h"

int sysop_web(int argc, char **argv)
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::fprintf(stderr, "quortela web: cannot find the door's own path: %s\n", std::strerror(errno));
        return 1;
    }
    self[n] = '\0';
    std::string dir(self);
    dir.erase(dir.rfind('/') + 1);
    const std::string places[] = {dir + "quortela-web", dir + "../lib/quortela/quortela-web"};

    std::vector<char *> args;
    std::string name = "quortela-web";
    args.push_back(name.data());
    for (int i = 1; i < argc; i++) args.push_back(argv[i]);
    args.push_back(nullptr);
    int why = ENOENT;
    for (const std::string &p : places) {
        if (access(p.c_str(), X_OK) != 0) continue;
        execv(p.c_str(), args.data());
        why = errno;
    }
    std::fprintf(stderr, "quortela web: cannot run quortela-web (looked for %s and %s): %s\n", places[0].c_str(),
                 places[1].c_str(), std::strerror(why));
    return 1;
}
