#pragma once
// The system-wide hotkey facility.

#include <functional>

#include "util/result.hpp"
#include "values/hotkey_text.hpp"

namespace pelkora {

class HotkeyFacility {
public:
    virtual ~HotkeyFacility() = default;
    // Takes the combination for this process. `on_press` runs on the
    // event-loop thread when it goes down, never for releases or key repeat.
    // The error is the facility's own text (for instance: taken by another
    // program, or already registered by this process).
    virtual Result<void> register_hotkey(const Hotkey& hotkey, std::function<void()> on_press) = 0;
    // Releases every combination this process holds.
    virtual Result<void> unregister_all() = 0;
};

}  // namespace pelkora
