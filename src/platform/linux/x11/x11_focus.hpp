#pragma once
// The foreground window through the X server and the window manager
// (EWMH), on a connection of its own, so any thread may call it.

#include <memory>
#include <mutex>
#include <optional>

#include "platform/focus.hpp"
#include "util/result.hpp"

// Xlib's display type, declared here so that users of this header do not
// take in Xlib's macros.
struct _XDisplay;

namespace pelkora {

class X11Focus final : public Focus {
public:
    // Opens $DISPLAY.
    static Result<std::unique_ptr<X11Focus>> create();
    ~X11Focus() override;

    X11Focus(const X11Focus&) = delete;
    X11Focus& operator=(const X11Focus&) = delete;

    std::optional<ForegroundWindow> foreground() override;
    void activate(WindowHandle window) override;
    bool paste_target_refused() override;

private:
    X11Focus(_XDisplay* display, unsigned long clock_window, bool has_xres);

    // Every call below expects mutex_ held and an error trap open.
    bool window_manager_activates();
    std::optional<unsigned long> focused_window();
    unsigned long server_time();
    // The process behind a window: as the server knows its client (the
    // X-Resource extension, local clients only), else as the client itself
    // says (_NET_WM_PID, trusted only where WM_CLIENT_MACHINE names this
    // machine).
    std::optional<long> window_pid(unsigned long window);
    std::optional<long> claimed_pid(unsigned long window);
    std::optional<long> server_pid(unsigned long window);

    std::mutex mutex_;
    _XDisplay* display_;
    unsigned long clock_window_;  // ours, unmapped: its property changes tell the time
    bool has_xres_;
};

}  // namespace pelkora
