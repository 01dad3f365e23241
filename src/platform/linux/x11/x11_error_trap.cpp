#include "platform/linux/x11/x11_error_trap.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace pelkora {

struct XErrorTraps {
    // Our handler stays in place once set: taking it out again would undo
    // whatever another thread or GDK installed in between, and GDK's own
    // traps put back the handler they found, which is then ours.
    static void install() {
        const std::lock_guard lock(install_mutex);
        const XErrorHandler previous = XSetErrorHandler(&handle);
        if (previous != &handle) forward.store(previous);
    }

    static void open(XErrorTrap* trap) {
        const std::lock_guard lock(mutex);
        traps.push_back(trap);
    }

    static void close(XErrorTrap* trap) {
        const std::lock_guard lock(mutex);
        traps.erase(std::remove(traps.begin(), traps.end(), trap), traps.end());
    }

    static int handle(Display* display, XErrorEvent* event) {
        {
            const std::lock_guard lock(mutex);
            for (XErrorTrap* trap : traps) {
                if (trap->display_ != display) continue;
                if (trap->error_ == Success) trap->error_ = event->error_code;
                return 0;
            }
        }
        const XErrorHandler previous = forward.load();
        return previous != nullptr ? previous(display, event) : 0;
    }

    static inline std::mutex install_mutex;
    static inline std::mutex mutex;
    static inline std::vector<XErrorTrap*> traps;
    static inline std::atomic<XErrorHandler> forward{nullptr};
};

XErrorTrap::XErrorTrap(Display* display) : display_(display) {
    // Set again each time: a handler installed after ours (GDK's when it
    // starts) would otherwise take our errors.
    XErrorTraps::install();
    XErrorTraps::open(this);
}

XErrorTrap::~XErrorTrap() {
    XSync(display_, False);
    XErrorTraps::close(this);
}

int XErrorTrap::sync() {
    XSync(display_, False);
    const std::lock_guard lock(XErrorTraps::mutex);
    return error_;
}

std::string x_error_text(Display* display, int code) {
    char text[256] = {};
    XGetErrorText(display, code, text, sizeof text);
    return text;
}

}  // namespace pelkora
