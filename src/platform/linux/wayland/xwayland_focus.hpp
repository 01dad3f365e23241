#pragma once
// The focus on a Wayland desktop that tells other programs nothing about
// its windows (KWin, mutter and most others): only our own windows, which
// live in XWayland, can be seen and activated. Any other focus is "the
// user's Wayland window", one handle for all of them; it cannot be
// activated, but hiding our window gives it the focus back, and the keys
// then reach it.
//
// Its owner cannot be read either. The compositor keeps clients apart, and
// refusing every paste would leave none: it is not refused.

#include <memory>

#include "platform/focus.hpp"
#include "util/result.hpp"

namespace pelkora {

class X11Focus;

// The handle that stands for whichever Wayland window has the focus; no X
// window id comes near it.
inline constexpr WindowHandle kWaylandWindow = WindowHandle{1} << 63;

class XWaylandFocus final : public Focus {
public:
    static Result<std::unique_ptr<XWaylandFocus>> create();
    ~XWaylandFocus() override;

    std::optional<ForegroundWindow> foreground() override;
    void activate(WindowHandle window) override;
    bool paste_target_refused() override;

private:
    explicit XWaylandFocus(std::unique_ptr<X11Focus> x11);
    std::unique_ptr<X11Focus> x11_;
};

}  // namespace pelkora
