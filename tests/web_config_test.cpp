// web.cfg: QUORTELA.CFG's form, three keywords, and a clear error for
// anything else.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "sysop/web/web_config.h"
#include "tests/support/proc_harness.h"

namespace {

using e2e::TempDir;

TEST(WebConfig, KeywordsInAnyCaseCommentsAndPathsFromTheFilesDirectory) {
    TempDir dir;
    dir.write("web.cfg",
              "; the web console\n"
              "certificate   tls/fullchain.pem   ; beside this file\n"
              "\tKEY /etc/ssl/private/bbs.pem\n"
              "\n"
              "Url https://bbs.example.org:8023/\n");
    WebConfig c;
    std::string error;
    ASSERT_TRUE(read_web_config(dir.file("web.cfg"), c, error)) << error;
    EXPECT_EQ(c.certificate, dir.path() + "/tls/fullchain.pem");
    EXPECT_EQ(c.key, "/etc/ssl/private/bbs.pem");
    EXPECT_EQ(c.url, "https://bbs.example.org:8023");
    EXPECT_TRUE(c.tls());

    WebConfig none;
    EXPECT_TRUE(read_web_config(dir.file("missing.cfg"), none, error));
    EXPECT_FALSE(none.tls());
}

TEST(WebConfig, WhatItDoesNotTakeIsAnErrorWithTheLine) {
    struct Case {
        const char *text, *said;
    } cases[] = {
        {"Certificate a.pem\nKey b.pem\nPort 8023\n", "web.cfg line 3: unknown keyword Port"},
        {"Certificate a.pem\n", "Certificate without a Key"},
        {"Key b.pem\n", "Key without a Certificate"},
        {"Certificate\n", "line 1: Certificate without a value"},
        {"Url bbs.example.org\n", "line 1: Url must begin with http:// or https://"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        dir.write("web.cfg", c.text);
        WebConfig cfg;
        std::string error;
        EXPECT_FALSE(read_web_config(dir.file("web.cfg"), cfg, error)) << c.text;
        EXPECT_NE(error.find(c.said), std::string::npos) << c.text << ": " << error;
    }
    TempDir dir;
    dir.write("web.cfg", "Url http://x\n");
    chmod(dir.file("web.cfg").c_str(), 0666);
    WebConfig cfg;
    std::string error;
    EXPECT_FALSE(read_web_config(dir.file("web.cfg"), cfg, error));
    EXPECT_NE(error.find("may be written by others"), std::string::npos) << error;
}

}  // namespace
