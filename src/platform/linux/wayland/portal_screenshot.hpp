#pragma once
// Marking a part of the screen through the desktop portal's Screenshot,
// asked interactively: the desktop's own picker runs where it has one (GNOME,
// KDE), and the picture comes back as a file the portal wrote, which is read
// and then removed, so no copy of the screen stays on disk. No hotkey of
// ours reaches the desktop's picker: the menu always opens for its picture.

#include "platform/region_picker.hpp"

namespace pelkora {

class PortalRegionPicker final : public RegionPicker {
public:
    Result<RegionOutcome> pick(const std::vector<Hotkey>& hotkeys) override;
};

// Whether the session's portal offers Screenshot at all.
bool portal_offers_screenshot();

}  // namespace pelkora
