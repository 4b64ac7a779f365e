// make install's rules: into a DESTDIR, a door that runs, a manual page that
// man renders without a warning, the README and an example QUORTELA.CFG that
// works as it stands for a BBS on standard input and output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/support/proc_harness.h"

namespace {

using e2e::TempDir;
using e2e::shell;

bool is_file(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

TEST(Install, MakeInstallIntoADestdirGivesARunnableDoorAndItsManualPage) {
    // make install's own step on the tree this test belongs to, already
    // built: the same install rules without building the door again.
    TempDir dest;
    int status = -1;
    std::string out = shell("DESTDIR='" + dest.path() + "' '" QUORTELA_CMAKE "' --install '" QUORTELA_BUILD_DIR
                            "' --prefix /usr/local --strip",
                            status);
    ASSERT_EQ(status, 0) << out;

    const std::string root = dest.path() + "/usr/local";
    std::string version = shell("'" + root + "/bin/quortela' --version", status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(version, "QuOrTeLa v1.2\n");

    for (const char *f : {"/share/man/man1/quortela.1", "/share/man/man5/quortela-dropfiles.5",
                          "/share/doc/quortela/README.md", "/share/doc/quortela/examples/QUORTELA.CFG",
                          "/lib/quortela/quortela-web", "/share/doc/quortela/examples/quortela-web.service"})
        EXPECT_TRUE(is_file(root + f)) << f;
    // The installed door finds quortela-web in lib/quortela by its own path.
    std::string web = shell("'" + root + "/bin/quortela' web --help", status);
    EXPECT_EQ(status, 0) << web;
    EXPECT_NE(web.find("Usage: quortela web"), std::string::npos) << web;

    // man's own check: groff's warnings on standard error, none wanted.
    TempDir scratch;
    std::string formats = shell("MANWIDTH=80 man --warnings -l '" + root +
                                    "/share/man/man5/quortela-dropfiles.5'",
                                status, scratch.file("warnings"));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(scratch.read("warnings"), "");
    for (const char *part : {"DOOR32.SYS", "DOOR.SYS", "DORINFOx.DEF", "CHAIN.TXT", "SFDOORS.DAT",
                             "CALLINFO.BBS", "EXITINFO.BBS", "written back", "WWIV"})
        EXPECT_NE(formats.find(part), std::string::npos) << part;
    std::string page = shell("MANWIDTH=80 man --warnings -l '" + root + "/share/man/man1/quortela.1'",
                             status, scratch.file("warnings"));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(scratch.read("warnings"), "");

    // The sample drop files, installed with the examples, each taken by the
    // installed door as the README's first steps try them (from their
    // directory: -P takes at most 59 characters, fewer than this test's
    // staging path has).
    const std::string examples = root + "/share/doc/quortela/examples";
    for (const char *f : {"DOOR32.SYS", "DOOR.SYS", "DORINFO1.DEF", "CHAIN.TXT"}) {
        std::string sample = examples + "/" + f;
        ASSERT_TRUE(is_file(sample)) << f;
        EXPECT_EQ(shell("cat '" + sample + "'", status),
                  shell("cat '" QUORTELA_SOURCE_DIR "/doc/dropfiles/" + std::string(f) + "'", status));
        std::string said = shell("cd '" + examples + "' && QUORTELA_TMPDIR='" + scratch.path() + "' '" + root +
                                     "/bin/quortela' check -P" + f,
                                 status);
        EXPECT_EQ(status, 0) << f << "\n" << said;
        EXPECT_NE(said.find("Drop file: " + sample + "\n"), std::string::npos) << said;
        EXPECT_NE(said.find(", 30 minutes left, ANSI terminal\n"), std::string::npos) << said;
        EXPECT_EQ(said.find("warning"), std::string::npos) << said;
    }
    // It documents every option, command and keyword group a sysop needs.
    for (const char *part : {"NAME", "SYNOPSIS", "OPTIONS", "CONFIGURATION", "FILES", "ENVIRONMENT",
                             "EXIT STATUS", "EXAMPLES", "quortela check", "-PAGE", "-RDBPS", "--line=",
                             "--console=", "--charset=", "--check", "ScrollDistance", "PageDuration",
                             "MondayPagingHours", "SerialDevice", "ConsoleSocket", "Speaker", "ChatLog", "TASK",
                             "Synchronet", "ENiGMA", "-N{node}", "//CE", "ACTIONS",
                             "Do what: (L=Laugh, S=Sigh, W=Wink, C=Cry, Other=Continue) >", "is crying...",
                             "InactivityTimeout", "quortela-dropfiles(5)", "examples/"})
        EXPECT_NE(page.find(part), std::string::npos) << part;
}

TEST(Install, TheExampleConfigurationWorksAsItStandsOnStdio) {
    TempDir node;
    node.write("DOOR.SYS", e2e::fixture("DOOR.SYS"));
    int status = -1;
    std::string out = shell("cd '" + node.path() + "' && QUORTELA_TMPDIR='" + node.path() + "' '" +
                                e2e::binary_path() + "' check -P" +
                                node.path() + " -C" QUORTELA_SOURCE_DIR "/doc/QUORTELA.CFG",
                            status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("warning"), std::string::npos) << out;
    EXPECT_NE(out.find("Line: standard input and output"), std::string::npos) << out;
    EXPECT_NE(out.find("The door would start."), std::string::npos) << out;
    EXPECT_EQ(out.find("never paged"), std::string::npos) << out;

    // Every weekday has its paging hours, not only today.
    std::string cfg = shell("cat '" QUORTELA_SOURCE_DIR "/doc/QUORTELA.CFG'", status);
    for (const char *day : {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"})
        EXPECT_NE(cfg.find(std::string("\n") + day + "PagingHours "), std::string::npos) << day;
    // What only a serial BBS wants stays commented out.
    EXPECT_NE(cfg.find("\n;SerialDevice"), std::string::npos);
    EXPECT_EQ(cfg.find("\nSerialDevice"), std::string::npos);
}

// The indented block that follows the first line holding `after` in a
// Markdown text, without its indentation.
std::string indented_block_after(const std::string &text, const std::string &after) {
    size_t at = text.find(after);
    if (at == std::string::npos) return "";
    size_t pos = text.find('\n', at);
    std::string block;
    bool started = false;
    while (pos != std::string::npos && pos + 1 < text.size()) {
        size_t start = pos + 1;
        pos = text.find('\n', start);
        std::string line = text.substr(start, pos == std::string::npos ? std::string::npos : pos - start);
        if (line.rfind("    ", 0) == 0) {
            started = true;
            block += line.substr(4) + "\n";
        } else if (started && !line.empty()) {
            break;
        }
    }
    return block;
}

TEST(Install, TheReadmesExampleConfigurationWorksAsItStandsOnStdio) {
    int status = -1;
    std::string readme = shell("cat '" QUORTELA_SOURCE_DIR "/README.md'", status);
    std::string cfg = indented_block_after(readme, "This example (`doc/QUORTELA.CFG`");
    ASSERT_NE(cfg.find("PagingHours"), std::string::npos) << cfg;

    // Copied into the door's directory as it stands, found there without -C.
    TempDir node;
    node.write("DOOR.SYS", e2e::fixture("DOOR.SYS"));
    node.write("QUORTELA.CFG", cfg);
    std::string out = shell("cd '" + node.path() + "' && QUORTELA_TMPDIR='" + node.path() + "' '" +
                                e2e::binary_path() + "' check -P" + node.path(),
                            status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Configuration file: " + node.path() + "/QUORTELA.CFG"), std::string::npos) << out;
    EXPECT_EQ(out.find("warning"), std::string::npos) << out;
    EXPECT_NE(out.find("Line: standard input and output"), std::string::npos) << out;
    EXPECT_EQ(out.find("never paged"), std::string::npos) << out;
    EXPECT_NE(out.find("The door would start."), std::string::npos) << out;
    for (const char *day : {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"})
        EXPECT_NE(cfg.find(std::string(day) + "PagingHours "), std::string::npos) << day;
    EXPECT_EQ(cfg.find("SerialDevice"), std::string::npos) << "a serial-only line in the stdio example";
}

}  // namespace
