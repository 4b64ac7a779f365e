// The tests' other local users: made for a test, seen by the system as who
// they are, and gone again afterwards.
#include <gtest/gtest.h>

#include <pwd.h>
#include <grp.h>
#include <unistd.h>

#include <string>

#include "tests/support/other_user.h"

namespace {

TEST(OtherUser, RunsAsTheUserWithItsGroupsAndIsRemovedAfterwards) {
    std::string name, group_name;
    {
        other_user::Accounts users;
        if (!users.possible()) GTEST_SKIP() << users.why_not();
        const other_user::Account *a = users.add("ou");
        ASSERT_NE(a, nullptr);
        name = a->name;
        EXPECT_EQ(name.rfind("qt", 0), 0u);
        EXPECT_NE(a->uid, 0u);
        gid_t g = users.add_group("og", &group_name);
        ASSERT_NE(g, static_cast<gid_t>(-1));
        ASSERT_TRUE(users.add_to_group(a, g));
        int status = other_user::run_as(*a, [&] {
            gid_t groups[16];
            int n = getgroups(16, groups);
            bool in_group = false;
            for (int i = 0; i < n; ++i) in_group = in_group || groups[i] == g;
            return getuid() == a->uid && geteuid() == a->uid && getgid() == a->gid && in_group ? 0 : 3;
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(other_user::user_name(a->uid), name);
        // The child really is that user: root's files are out of its reach.
        EXPECT_NE(other_user::run_as(*a, [] { return access("/root", W_OK) == 0 ? 0 : 4; }), 0);
    }
    EXPECT_EQ(getpwnam(name.c_str()), nullptr);
    EXPECT_EQ(getgrnam(name.c_str()), nullptr);
    EXPECT_EQ(getgrnam(group_name.c_str()), nullptr);
}

}  // namespace
