#pragma once
// The process's life on the desktop: one instance per user, GTK's main loop.

#include <functional>
#include <memory>

#include "platform/linux/glib_event_loop.hpp"

namespace pelkora {

struct DesktopHooks {
    // In the first instance, once, with GTK ready; false aborts start-up.
    std::function<bool()> start;
    // In the first instance, when the program is launched again.
    std::function<void()> second_launch;
};

class DesktopApp {
public:
    DesktopApp();
    ~DesktopApp();
    DesktopApp(const DesktopApp&) = delete;
    DesktopApp& operator=(const DesktopApp&) = delete;

    EventLoop& loop() { return loop_; }

    // Runs until quit. A second instance hands over to the first and
    // returns 0 at once. Arguments are not interpreted.
    int run(int argc, char** argv, DesktopHooks hooks);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    GlibEventLoop loop_;
};

}  // namespace pelkora
