// Other local users for the tests of what one user may do to another's
// doors: throwaway accounts and groups made with useradd and groupadd (root
// only; names start with "qt"), removed again when the set goes, and code
// run in a child process as one of them.
//
//   other_user::Accounts users;
//   if (!users.possible()) GTEST_SKIP() << users.why_not();
//   const other_user::Account *mallory = users.add("mal");
//   int status = other_user::run_as(*mallory, [] { return mkdir("/tmp/x", 0700) == 0 ? 0 : 1; });
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace other_user {

struct Account {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;                  // its own group, made with it
    std::vector<gid_t> groups;      // supplementary groups, as given by add_to_group()
};

class Accounts {
public:
    Accounts();
    ~Accounts();  // every user and group made here is removed
    Accounts(const Accounts &) = delete;
    Accounts &operator=(const Accounts &) = delete;

    // Users can be made: root, and useradd, groupadd and their removers there.
    bool possible() const { return why_not_.empty(); }
    const std::string &why_not() const { return why_not_; }

    // A new user "qt<role><pid>" with a group of its own and no home
    // directory; null when it cannot be made. Stays valid while this lives.
    const Account *add(const std::string &role);
    // A new group "qt<role><pid>"; its id, or (gid_t)-1.
    gid_t add_group(const std::string &role, std::string *name = nullptr);
    // Makes the user a member of the group (in the group database, and in
    // the groups run_as() gives it).
    bool add_to_group(const Account *user, gid_t group);

private:
    std::string why_not_;
    std::vector<Account *> users_;
    std::vector<std::string> groups_;
};

// Becomes the account in this process (supplementary groups, group, user):
// for a child just forked. False when any step fails.
bool become(const Account &who);

// Runs `fn` in a forked child as `who`; its return value is the child's exit
// status. 125 when the child could not become `who`, -1 when no child could
// be made, 1000 + the signal when the child was killed.
int run_as(const Account &who, const std::function<int()> &fn);

// The name of the user with this id, as the system knows it ("" unknown).
std::string user_name(uid_t uid);

}  // namespace other_user
