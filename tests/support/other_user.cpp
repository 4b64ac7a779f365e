/*
 * Makes throwaway users and groups by running the system's account tools as child processes, and
 * runs code under such a user's ids. The constructor settles once whether this can work; add() and
 * add_group() look at that verdict, run the tool and read the new ids back from the user database.
 * What they make is recorded in the set, and the destructor removes it from there. become() gives
 * up root for good, so run_as() calls it in a forked child and the calling process keeps its
 * rights.
 */
#include "tests/support/other_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

namespace other_user {

namespace {

// Runs a program and waits for it; true when it exits 0. Its output goes to
// /dev/null. The user database is locked while one of these runs, and tests
// run side by side: a busy lock is waited out.
bool run_tool(const std::vector<std::string> &args) {
    // Only exit status 10 leads to another round. With 20 rounds and a pause of 200 ms after each,
    // a lock that stays busy costs about four seconds before the answer is false.
    for (int attempt = 0; attempt < 20; ++attempt) {
        pid_t pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            std::vector<char *> argv;
            for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int st = 0;
        while (waitpid(pid, &st, 0) < 0) {
        }
        if (WIFEXITED(st) && WEXITSTATUS(st) == 0) return true;
        // 10: the user or group file could not be locked.
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 10) return false;
        struct timespec pause = {0, 200 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

// The process id keeps tests that run side by side apart. Within one process a role has one name:
// "mal" in process 4321 is "qtmal4321" each time.
std::string name_for(const std::string &role) {
    return "qt" + role + std::to_string(static_cast<long>(getpid()));
}

const char *const kTools[] = {"/usr/sbin/useradd", "/usr/sbin/userdel", "/usr/sbin/groupadd",
                              "/usr/sbin/groupdel", "/usr/sbin/usermod"};

}  // namespace

Accounts::Accounts() {
    if (geteuid() != 0) {
        why_not_ = "making users needs root";
        return;
    }
    for (const char *tool : kTools)
        if (access(tool, X_OK) != 0) {
            why_not_ = std::string(tool) + " is not there";
            return;
        }
}

Accounts::~Accounts() {
    for (Account *a : users_) {
        run_tool({"/usr/sbin/userdel", "-f", a->name});
        // userdel leaves the user's own group when another user is in it.
        run_tool({"/usr/sbin/groupdel", a->name});
        delete a;
    }
    for (const std::string &g : groups_) run_tool({"/usr/sbin/groupdel", g});
}

const Account *Accounts::add(const std::string &role) {
    if (!possible()) return nullptr;
    std::string name = name_for(role);
    if (!run_tool({"/usr/sbin/useradd", "-M", "-U", "-s", "/usr/sbin/nologin", "-d", "/nonexistent",
                   name}))
        return nullptr;
    auto *a = new Account;
    a->name = name;
    // Recorded before the lookup, so the destructor removes the user even when the lookup fails
    // and null is returned.
    users_.push_back(a);
    struct passwd *pw = getpwnam(name.c_str());
    if (!pw) return nullptr;
    a->uid = pw->pw_uid;
    a->gid = pw->pw_gid;
    return a;
}

gid_t Accounts::add_group(const std::string &role, std::string *name_out) {
    if (!possible()) return static_cast<gid_t>(-1);
    std::string name = name_for(role);
    if (!run_tool({"/usr/sbin/groupadd", name})) return static_cast<gid_t>(-1);
    groups_.push_back(name);
    struct group *g = getgrnam(name.c_str());
    if (!g) return static_cast<gid_t>(-1);
    if (name_out) *name_out = name;
    return g->gr_gid;
}

bool Accounts::add_to_group(const Account *user, gid_t group) {
    struct group *g = getgrgid(group);
    if (!user || !g) return false;
    std::string gname = g->gr_name;
    if (!run_tool({"/usr/sbin/usermod", "-a", "-G", gname, user->name})) return false;
    // become() sets the groups from this list and does not ask the group database, so both have to
    // be updated.
    for (Account *a : users_)
        if (a == user) a->groups.push_back(group);
    return true;
}

bool become(const Account &who) {
    std::vector<gid_t> groups = who.groups;
    groups.push_back(who.gid);
    // The user id goes last: once root is given up, setgroups() and setgid() would be refused.
    return setgroups(groups.size(), groups.data()) == 0 && setgid(who.gid) == 0 &&
           setuid(who.uid) == 0 && geteuid() == who.uid;
}

int run_as(const Account &who, const std::function<int()> &fn) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (!become(who)) _exit(125);
        // _exit() skips the exit handlers and stdio buffers copied from the parent. Only the low 8
        // bits of the result survive, so 256 arrives as 0.
        _exit(fn());
    }
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) {
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
}

std::string user_name(uid_t uid) {
    struct passwd *pw = getpwuid(uid);
    return pw ? pw->pw_name : "";
}

}  // namespace other_user
