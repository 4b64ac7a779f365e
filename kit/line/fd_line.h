// A caller's line on one or two descriptors (the same one for a socket or a
// serial port; standard input and output for stdio). Reads and writes never
// block; output waits in a bounded queue. Telnet (both ways) and the UTF-8
// charset (output) sit between the descriptors and the kit when asked for.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <termios.h>

#include "kit/line/charset.h"
#include "kit/line/line.h"
#include "kit/line/telnet.h"

struct FdLineOptions {
    bool telnet = false;    // IAC handling on the stream
    bool announce = false;  // offer WILL ECHO and WILL SGA at once (a caller we accepted)
    bool utf8 = false;      // output to the caller as UTF-8 (input is the key decoder's)
    bool own_fds = false;   // close the descriptors when the line goes
};

class FdLine : public Line {
public:
    // Output queued beyond this drops the oldest bytes: the caller stopped reading.
    static constexpr size_t kMaxQueue = 256 * 1024;
    // Input not yet taken beyond this is left in the kernel's buffers.
    static constexpr size_t kMaxInput = 64 * 1024;

    FdLine(int in_fd, int out_fd, FdLineOptions options);
    ~FdLine() override;
    FdLine(const FdLine &) = delete;
    FdLine &operator=(const FdLine &) = delete;

    int poll_fd() const override;
    short poll_events() const override;
    void on_ready(short revents) override;
    std::string take_input() override;
    bool input_pending() const override { return !input_.empty(); }
    void hold_input(bool on) override;
    void send(std::string_view bytes) override;
    void set_output_utf8(bool on) override;
    void flush(int timeout_ms) override;
    void wait_with(Clock &clock, Waiter &waiter) override {
        clock_ = &clock;
        waiter_ = &waiter;
    }
    size_t unsent() const override;
    bool carrier() const override { return carrier_; }
    void hangup() override;
    void restore() override;
    int input_fd() const override { return in_fd_; }
    int output_fd() const override { return out_fd_; }

    size_t queued() const { return out_.size() - out_head_; }
    const TelnetFilter *telnet() const { return telnet_.get(); }

protected:
    // Extra carrier check on every pass (serial: DCD).
    virtual bool line_up() { return true; }
    void lose_carrier();

    int in_fd_, out_fd_;

private:
    void read_some();
    void write_some();
    void queue_raw(std::string_view bytes);
    void watch_output(bool on);
    void watch_input();
    void read_hangup();   // input held: a hang-up on the input descriptor
    bool reading() const { return carrier_ && !held_ && input_.size() < kMaxInput; }

    FdLineOptions options_;
    bool in_sock_ = false, out_sock_ = false;
    bool out_fifo_ = false;
    bool carrier_ = true;
    bool restored_ = false;
    int epoll_fd_ = -1;           // stdin and stdout apart: one descriptor to poll
    bool epoll_out_ = false;
    bool epoll_in_ = true;        // the input descriptor is watched for reading
    bool held_ = false;
    int saved_in_flags_ = -1, saved_out_flags_ = -1;
    std::unique_ptr<TelnetFilter> telnet_;
    std::unique_ptr<Utf8Charset> charset_;
    std::string out_;
    size_t out_head_ = 0;
    std::string input_;
    // What flush() waits with; none given: a real waiter and the monotonic
    // clock.
    Clock *clock_ = nullptr;
    Waiter *waiter_ = nullptr;
    int64_t flush_now() const;
};

// Terminal settings and descriptor flags to put back from a crash handler.
// Kept in static storage; restoring uses only tcsetattr and fcntl.
void line_emergency_save(int fd, const struct termios *tio, int fd_flags);
void line_emergency_forget(int fd);
void line_emergency_restore_all();
