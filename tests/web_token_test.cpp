// The login token's file: made once, 0600 in a 0700 directory, and refused
// whenever someone else could have made it, could read it, or it is a link.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "sysop/web/secret_equal.h"
#include "sysop/web/web_token.h"
#include "tests/support/proc_harness.h"

namespace {

using e2e::TempDir;

// Uses lstat, so a symbolic link would report its own mode and not its target's. The mask drops
// the file type but keeps setuid, setgid and sticky beside the nine permission bits, so a stray
// one fails the comparison too. A path that cannot be examined gives 0, which matches neither 0600
// nor 0700.
mode_t mode_of(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(WebToken, MadeOnceInAPrivateDirectoryAndReadBackTheSame) {
    TempDir home;
    const std::string dir = home.file("config/quortela");  // neither exists yet
    std::string first, error;
    bool made = false;
    ASSERT_TRUE(web_token(dir, first, error, &made)) << error;
    EXPECT_TRUE(made);
    EXPECT_TRUE(looks_like_token(first));
    // 256 bits at 6 bits a character come to 42.7, so 43 characters with no "=" padding.
    EXPECT_EQ(first.size(), 43u);  // 32 bytes, base64url
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(home.file("config")), 0700u);
    EXPECT_EQ(mode_of(dir + "/web-token"), 0600u);
    // The file ends in a newline that the returned token does not have, so reading it back has to
    // drop that byte.
    EXPECT_EQ(home.read("config/quortela/web-token"), first + "\n");

    std::string second;
    ASSERT_TRUE(web_token(dir, second, error, &made)) << error;
    // Still true from the first call, so this passes only if web_token also writes false here.
    EXPECT_FALSE(made);
    EXPECT_EQ(second, first);

    // Another directory gets a token of its own.
    std::string other;
    // The flag is optional; this call leaves it out.
    ASSERT_TRUE(web_token(home.file("elsewhere"), other, error)) << error;
    EXPECT_NE(other, first);
}

TEST(WebToken, ADirectoryOthersMayEnterIsMadePrivate) {
    TempDir home;
    const std::string dir = home.file("quortela");
    // Group and others may enter, yet this is no reason to refuse: a directory of the user's own
    // is tightened and then used.
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    std::string token, error;
    ASSERT_TRUE(web_token(dir, token, error)) << error;
    EXPECT_EQ(mode_of(dir), 0700u);
}

// Each file a token must not be taken from: the reason named, the token in
// it never.
TEST(WebToken, RefusesFilesOthersCouldReadOrHaveMade) {
    // Also the content of the mode and link cases, so that there the mode or the link alone is the
    // reason to refuse.
    const std::string secret = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    struct Case {
        // `mode` counts only for a plain file, as the link case gives its target 0600 itself. A
        // null `content` means the secret with a newline, while "" means a file of no bytes.
        // `said` is the part of the message that must appear.
        const char *what;
        mode_t mode;
        bool link;
        const char *content;
        const char *said;
    } cases[] = {
        {"group-readable", 0640, false, nullptr, "may be read or written by others"},
        {"world-readable", 0604, false, nullptr, "may be read or written by others"},
        {"group-writable", 0620, false, nullptr, "may be read or written by others"},
        {"a symbolic link", 0600, true, nullptr, "is a symbolic link"},
        {"not a token", 0600, false, "hello\n", "does not hold a token"},
        {"empty", 0600, false, "", "does not hold a token"},
    };
    for (const Case &c : cases) {
        TempDir home;
        const std::string dir = home.file("quortela");
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        std::string content = c.content ? c.content : secret + "\n";
        if (c.link) {
            home.write("real-token", content);
            // The target alone would pass the mode check, which leaves the link as the only thing
            // wrong.
            chmod(home.file("real-token").c_str(), 0600);
            ASSERT_EQ(symlink(home.file("real-token").c_str(), (dir + "/web-token").c_str()), 0);
        } else {
            home.write("quortela/web-token", content);
            // Set after writing, because the mode a file is created with depends on the umask.
            ASSERT_EQ(chmod((dir + "/web-token").c_str(), c.mode), 0);
        }
        std::string token, error;
        EXPECT_FALSE(web_token(dir, token, error)) << c.what;
        EXPECT_NE(error.find(c.said), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(dir + "/web-token"), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.find(secret), std::string::npos) << c.what << ": " << error;
        // The string is new in each round, so this shows that a refusal hands nothing out.
        EXPECT_TRUE(token.empty()) << c.what;
        // The refused file is left as it was for the sysop to look at.
        EXPECT_EQ(home.read(c.link ? "real-token" : "quortela/web-token"), content) << c.what;
    }
}

TEST(WebToken, RefusesAFileOrADirectoryOfAnotherUser) {
    // Root can read the file whatever its owner and mode, so the refusals below must come from
    // comparing owners, not from a failed open.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
    TempDir home;
    const std::string dir = home.file("quortela");
    std::string token, error;
    ASSERT_TRUE(web_token(dir, token, error)) << error;
    ASSERT_EQ(chown((dir + "/web-token").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(web_token(dir, token, error));
    EXPECT_NE(error.find("belongs to uid 65534, not to you"), std::string::npos) << error;

    TempDir other;
    const std::string theirs = other.file("quortela");
    ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(web_token(theirs, token, error));
    EXPECT_NE(error.find(theirs + " belongs to uid 65534"), std::string::npos) << error;
    // The directory's owner is checked before a token is made: root could have created the file
    // there.
    EXPECT_FALSE(other.exists("quortela/web-token"));
}

TEST(WebToken, ConfigDirectoryFollowsXdgConfigHome) {
    const char *saved_xdg = getenv("XDG_CONFIG_HOME");
    const char *saved_home = getenv("HOME");
    // Copied because setenv and unsetenv may invalidate what getenv returned. Afterwards the two
    // pointers serve only to tell whether a variable was set.
    std::string xdg = saved_xdg ? saved_xdg : "", home = saved_home ? saved_home : "";
    setenv("XDG_CONFIG_HOME", "/srv/conf", 1);
    EXPECT_EQ(web_config_dir(), "/srv/conf/quortela");
    // A relative XDG_CONFIG_HOME is not a base directory: ~/.config.
    setenv("XDG_CONFIG_HOME", "conf", 1);
    setenv("HOME", "/home/sysop", 1);
    EXPECT_EQ(web_config_dir(), "/home/sysop/.config/quortela");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(web_config_dir(), "/home/sysop/.config/quortela");
    // XDG_CONFIG_HOME was unset just above, so it needs no else; HOME was overwritten and has to
    // be removed again if it was not there before.
    if (saved_xdg) setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    if (saved_home) setenv("HOME", home.c_str(), 1); else unsetenv("HOME");
}

TEST(SecretEqual, EqualOnlyForTheSameBytesOfTheSameLength) {
    const std::string secret = "abcdefghijklmnopqrstuvwxyz012345";
    struct Case {
        // A std::string, not a char pointer, so that the cases with NUL bytes keep their full
        // length.
        std::string given;
        bool equal;
    } cases[] = {
        {secret, true},
        {"Abcdefghijklmnopqrstuvwxyz012345", false},  // the first byte
        {"abcdefghijklmnopqrstuvwxyz012346", false},  // the last
        {"abcdefghijklmnopqrstuvwxyz01234", false},   // a prefix
        {secret + "6", false},                        // longer
        {secret + std::string(1, '\0'), false},       // a NUL more
        {"", false},
        {std::string(secret.size(), '\0'), false},
    };
    for (const Case &c : cases) EXPECT_EQ(secret_equal(secret, c.given), c.equal) << c.given;
    // Emptiness gets no special treatment: two empty strings are equal like any other pair.
    EXPECT_TRUE(secret_equal("", ""));
    EXPECT_FALSE(secret_equal("", "a"));
}

}  // namespace
