// The sysop's shell for a sysop attached over the console socket: a
// pseudo-terminal whose output goes to the attached client and whose input
// is the client's keys, between the console's suspend() and resume().
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

class PollGroup;

class ShellRelay {
public:
    static constexpr size_t kChunk = 4096;
    static constexpr size_t kMaxToShell = 1 << 16;  // keys for a shell that reads nothing

    explicit ShellRelay(PollGroup &group) : group_(group) {}
    ~ShellRelay() { end(); }

    // Opens the pseudo-terminal at the client's size; false when it cannot.
    bool start(int columns, int rows);
    bool running() const { return master_ >= 0; }
    int master() const { return master_; }
    int slave() const { return slave_; }  // the shell's terminal, -1 when none

    void resize(int columns, int rows);
    // Keys for the shell, written when it takes them.
    void keys(std::string_view bytes);
    bool full() const { return to_shell_.size() >= kMaxToShell; }
    void write_keys();
    // What the shell wrote, up to kChunk, appended to `out`. Once every
    // process of the shell has closed its terminal (EIO) nothing more comes:
    // the master is no longer watched, and the door's wait for the shell
    // notices its end.
    void read(std::string &out);
    // The last of what the shell wrote, then the pseudo-terminal closed.
    void finish(std::string &out);
    void end();

private:
    PollGroup &group_;
    int master_ = -1, slave_ = -1;
    std::string to_shell_;
};
