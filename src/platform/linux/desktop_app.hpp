#pragma once
// The process's life on the desktop: one instance per user, GTK's main loop.

#include <functional>
#include <memory>
#include <string_view>

#include "platform/linux/gtk/glib_event_loop.hpp"
#include "util/result.hpp"

namespace pelkora {

struct DesktopHooks {
    // In the first instance, once, with GTK ready; false aborts start-up.
    std::function<bool()> start;
    // In the first instance, when the program is launched again: `request`
    // is what the later launch handed over, empty for a plain launch. It
    // comes from any local program and is to be read with suspicion.
    std::function<void(std::string_view request)> second_launch;
};

enum class HandOver { delivered, none_running };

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

    // A later launch with a request for the running instance: hands it over
    // and returns once it has arrived. Starts no instance when none runs.
    static Result<HandOver> hand_over(std::string_view request);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    GlibEventLoop loop_;
};

}  // namespace pelkora
