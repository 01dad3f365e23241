#pragma once
// The foreground window through Win32. Stateless, so any thread may call it.

#include "platform/focus.hpp"

namespace pelkora {

class Win32Focus final : public Focus {
public:
    std::optional<ForegroundWindow> foreground() override;
    // give_focus_back (foreground.hpp).
    void activate(WindowHandle window) override;
    // Asks about the foreground window's process; see paste_refused
    // (elevation.hpp).
    bool paste_target_refused() override;
};

}  // namespace pelkora
