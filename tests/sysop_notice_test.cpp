// Notices for the sysop: held on the status rows for a while before the
// status line comes back, and on standard error only when that is not the
// caller's line.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "term/screen.h"
#include "kit/kernel_parts.h"
#include "tests/support/kit_fixture.h"

namespace {

class SysopNotice : public KitFixture {
protected:
    // A row of what the sysop's console shows.
    std::string row_text(int row) {
        std::string s;
        for (int c = 1; c <= Screen::kCols; ++c) s += static_cast<char>(console->shown().at(row, c).ch);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
};

TEST_F(SysopNotice, StaysOnTheStatusRowsForAWhile) {
    start();
    const std::string status = row_text(25);
    sysop_notice("No chat log for this call");
    EXPECT_EQ(row_text(25), "No chat log for this call");
    EXPECT_EQ(row_text(24), status);

    // The kernel draws the status line before every wait; the notice stays.
    clock->advance(5000);
    kernel_wait(0);
    EXPECT_EQ(row_text(25), "No chat log for this call");
    clock->advance(11000);
    kernel_wait(0);
    EXPECT_EQ(row_text(25), status);
}

// A line on a descriptor of the test's choosing.
class LineOnFd : public ScriptedLine {
public:
    explicit LineOnFd(int fd) : fd_(fd) {}
    int input_fd() const override { return fd_; }
    int output_fd() const override { return fd_; }

private:
    int fd_;
};

TEST_F(SysopNotice, StandardErrorOnlyWhenItIsNotTheCallersLine) {
    start();
    char tmpl[] = "/tmp/quortela_notice_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    struct Case {
        const char *what;
        bool stderr_is_line;
        const char *written;
    } const cases[] = {
        {"a file of its own", false, "Chat log\n"},
        {"the caller's line", true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string err_file = dir + "/stderr", line_file = dir + "/line";
        int err_fd = ::open(err_file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        int line_fd = c.stderr_is_line ? ::open(err_file.c_str(), O_RDWR)
                                       : ::open(line_file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(err_fd, 0);
        ASSERT_GE(line_fd, 0);
        kit.line = std::make_unique<LineOnFd>(line_fd);

        std::fflush(stderr);
        int saved = ::dup(STDERR_FILENO);
        ::dup2(err_fd, STDERR_FILENO);
        sysop_notice("Chat log");
        sysop_notices_to_stderr();
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);

        std::ifstream in(err_file);
        std::ostringstream got;
        got << in.rdbuf();
        EXPECT_EQ(got.str(), c.written);
        ::close(err_fd);
        ::close(line_fd);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
