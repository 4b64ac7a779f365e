#include "sysop/web/console_bridge.h"

#include <set>

struct ConsoleBridge::Impl {
    Impl(boost::asio::io_context &io, ToolDirs dirs) : io(io), dirs(std::move(dirs)) {}
    boost::asio::io_context &io;
    ToolDirs dirs;
    std::set<BrowserClient *> browsers;
};

ConsoleBridge::ConsoleBridge(boost::asio::io_context &io, ToolDirs dirs)
    : impl_(std::make_shared<Impl>(io, std::move(dirs))) {}

ConsoleBridge::~ConsoleBridge() = default;

void ConsoleBridge::join(BrowserClient *c) {
    impl_->browsers.insert(c);
    c->send(R"({"t":"nodes","nodes":[],"problems":[]})");
}

void ConsoleBridge::leave(BrowserClient *c) { impl_->browsers.erase(c); }

void ConsoleBridge::receive(BrowserClient *, std::string_view) {}
