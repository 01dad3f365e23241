#include "platform/linux/wayland/xwayland_focus.hpp"

#include "platform/linux/x11/x11_focus.hpp"

namespace pelkora {

Result<std::unique_ptr<XWaylandFocus>> XWaylandFocus::create() {
    auto x11 = X11Focus::create();
    if (!x11) return fail(x11.error());
    return std::unique_ptr<XWaylandFocus>(new XWaylandFocus(std::move(*x11)));
}

XWaylandFocus::XWaylandFocus(std::unique_ptr<X11Focus> x11) : x11_(std::move(x11)) {}

XWaylandFocus::~XWaylandFocus() = default;

std::optional<ForegroundWindow> XWaylandFocus::foreground() {
    // XWayland's idea of the focus is right about our windows; any other
    // answer (none, or another X program that may have lost the focus to a
    // Wayland window since) is the user's window.
    if (const auto x = x11_->foreground(); x && x->ours) return x;
    return ForegroundWindow{kWaylandWindow, false};
}

void XWaylandFocus::activate(WindowHandle window) {
    if (window != kWaylandWindow) x11_->activate(window);
}

bool XWaylandFocus::paste_target_refused() {
    return false;
}

}  // namespace pelkora
