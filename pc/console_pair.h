// Two sysop's consoles showing the one local screen, as two clients of one
// tmux session do: the terminal the door runs on and the node's socket
// (`quortela attach`). Each draws the screen its own way and keeps its own
// size; keys from either are the sysop's. The sysop's shell (Alt-J) runs on
// the console whose key asked for it, the other one goes on showing the
// screen.
//
// The kernel waits on one descriptor per console: this one is a PollGroup
// over the two consoles' descriptors, kept in step with what each wants to
// wait for after every call that can change it.
#pragma once
#include <array>
#include <memory>

#include "pc/console.h"
#include "pc/poll_group.h"

class ConsolePair : public Console {
public:
    // Null with `error` set when the group cannot be made.
    static std::unique_ptr<ConsolePair> make(std::unique_ptr<Console> first,
                                             std::unique_ptr<Console> second, std::string &error);
    ~ConsolePair() override;

    int poll_fd() const override { return group_.fd(); }
    short poll_events() const override;
    void on_ready(short revents) override;
    int timeout_ms() const override;
    bool key_waiting() override;
    uint16_t read_key() override;
    bool key_ready() override;
    void show(const Screen &screen, const Screen *status_row = nullptr) override;
    void bell() override;
    void suspend() override;
    void resume() override;
    void restore() override;
    int tty_fd() const override;
    bool shell_possible() const override;
    std::string shell_refusal() const override;
    bool replaced() const override;
    void set_status_source(std::function<NodeStatus()> source) override;
    void page_started(const std::string &user, const std::string &reason) override;
    void tone_started() override;

    Console &first() { return *consoles_[0]; }
    Console &second() { return *consoles_[1]; }

private:
    ConsolePair(std::unique_ptr<Console> first, std::unique_ptr<Console> second);
    // The group in step with each console's descriptor and events.
    void sync();

    struct Watched {
        int fd = -1;
        short events = 0;
    };
    std::array<std::unique_ptr<Console>, 2> consoles_;
    std::array<Watched, 2> watched_;
    PollGroup group_;
    int last_key_from_ = 0;     // the console whose key was read last
    int shell_on_ = -1;         // the console the sysop's shell runs on
};
