#pragma once
// The foreground window of the desktop and handing the focus back to it.
// Callable from any thread.

#include <cstdint>
#include <optional>

namespace pelkora {

// A top-level window of any program: an X window id, or an HWND's value.
using WindowHandle = std::uint64_t;

struct ForegroundWindow {
    WindowHandle window = 0;
    bool ours = false;  // belongs to this process
    bool operator==(const ForegroundWindow&) const = default;
};

class Focus {
public:
    virtual ~Focus() = default;
    // The window that has the input focus; none when no window has it.
    virtual std::optional<ForegroundWindow> foreground() = 0;
    // Asks the desktop to give `window` the focus as a user request would.
    virtual void activate(WindowHandle window) = 0;
    // Whether synthetic keys must not go to the program of the foreground
    // window: it runs elevated or as another user, or its owner cannot be
    // read. With no foreground window there is nothing to refuse.
    virtual bool paste_target_refused() = 0;
};

}  // namespace pelkora
