#pragma once
// The event loop as GLib's default main context, which GTK runs.

#include <atomic>
#include <functional>

#include "platform/event_loop.hpp"

namespace pelkora {

class GlibEventLoop final : public EventLoop {
public:
    // `stop` ends whatever runs the default context (the application, or a
    // GMainLoop in tests); it is called on the loop's thread.
    explicit GlibEventLoop(std::function<void()> stop);

    void post(std::function<void()> fn) override;
    bool quit(int code) override;

    // Marks the loop as running or ended; quit() fails while it is not running.
    void set_running(bool running) { running_ = running; }
    int exit_code() const { return exit_code_; }

private:
    std::function<void()> stop_;
    std::atomic<bool> running_{false};
    std::atomic<int> exit_code_{0};
};

}  // namespace pelkora
