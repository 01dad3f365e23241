#pragma once
// Marking a part of the screen on an X server: the monitor under the pointer
// is read once (XGetImage of the root), shown dimmed in an override-redirect
// window over it, and the pointer and keyboard are grabbed until the user
// has marked a part or given up. Pixels are the monitor's own: no scaling.

#include <string>

#include "platform/region_picker.hpp"

namespace pelkora {

class X11RegionPicker final : public RegionPicker {
public:
    // `display_name`: empty for $DISPLAY. Each pick opens its own connection,
    // so a pick never shares one with the event loop's windows.
    explicit X11RegionPicker(std::string display_name = {});
    Result<RegionOutcome> pick(const std::vector<Hotkey>& hotkeys) override;

private:
    std::string display_name_;
};

}  // namespace pelkora
