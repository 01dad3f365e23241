#include "platform/linux/x11/x11_error_trap.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

// Last: it defines macros such as min and max.
#include <X11/Xlibint.h>

namespace pelkora {

namespace {

using WireToError = Bool (*)(Display*, XErrorEvent*, xError*);
// Error codes are one byte; 0 is no error.
constexpr int kCodes = 256;
using Hooks = std::array<WireToError, kCodes>;

// Sets `hook` for every error code and returns the hooks it replaced.
Hooks hook_errors(Display* display, WireToError hook) {
    Hooks previous{};
    for (int code = 1; code < kCodes; ++code)
        previous[code] = XESetWireToError(display, code, hook);
    return previous;
}

void restore_errors(Display* display, const Hooks& previous) {
    for (int code = 1; code < kCodes; ++code) XESetWireToError(display, code, previous[code]);
}

// False: the error goes no further.
Bool drop_error(Display*, XErrorEvent*, xError*) {
    return False;
}

}  // namespace

// The hook learns only the connection, so the open traps are kept here.
struct XErrorTraps {
    struct Open {
        XErrorTrap* trap;
        Hooks previous;
    };

    static Bool record(Display* display, XErrorEvent* event, xError*) {
        const std::lock_guard lock(mutex);
        for (const Open& open : traps) {
            if (open.trap->display_ != display) continue;
            if (open.trap->error_ == Success) open.trap->error_ = event->error_code;
            return False;
        }
        return True;
    }

    static void open(XErrorTrap* trap) {
        const Hooks previous = hook_errors(trap->display_, &record);
        const std::lock_guard lock(mutex);
        traps.push_back({trap, previous});
    }

    static void close(XErrorTrap* trap) {
        Hooks previous{};
        {
            const std::lock_guard lock(mutex);
            const auto it = std::find_if(traps.begin(), traps.end(),
                                         [trap](const Open& open) { return open.trap == trap; });
            previous = it->previous;
            traps.erase(it);
        }
        restore_errors(trap->display_, previous);
    }

    static inline std::mutex mutex;
    static inline std::vector<Open> traps;
};

XErrorTrap::XErrorTrap(Display* display) : display_(display) {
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

void quiet_x_errors(Display* display) {
    hook_errors(display, &drop_error);
}

std::string x_error_text(Display* display, int code) {
    char text[256] = {};
    XGetErrorText(display, code, text, sizeof text);
    return text;
}

}  // namespace pelkora
