// No sysop's console (a door run headless): nothing is shown, no key comes.
// The kit still keeps the local screen in memory.
#pragma once
#include "pc/console.h"

class NullConsole : public Console {
public:
    int poll_fd() const override { return -1; }
    short poll_events() const override { return 0; }
    void on_ready(short) override {}
    bool key_waiting() override { return false; }
    uint16_t read_key() override { return 0; }
    void show(const Screen &, const Screen * = nullptr) override {}
    void bell() override {}
};
