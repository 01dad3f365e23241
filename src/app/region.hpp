#pragma once
// Marking a part of the screen ("Ekrano sritis"): our windows go away, the
// user marks a part, and the mode menu opens for its picture, or the mode
// whose hotkey ended the marking runs on it.

#include <functional>
#include <optional>

#include "app/app_state.hpp"
#include "values/mode_ref.hpp"
#include "values/picture.hpp"

namespace pelkora {

// What becomes of a marked part, on the event-loop thread: `mode` is the
// mode whose hotkey ended the marking, none when the menu is to choose.
using RegionTaken = std::function<void(App& app, std::optional<ModeRef> mode, Picture picture)>;

// Hides our windows, has the user mark a part on a press worker and hands
// the picture to `taken`; nothing when the user gives up. On the event-loop
// thread; a call while a part is being marked does nothing.
void mark_region(App& app, RegionTaken taken);

// A mode's hotkey that reached the program while a part is being marked
// ends the marking with that mode, and true is returned; false when no part
// is being marked. On the event-loop thread.
bool region_takes_mode_hotkey(App& app, const ModeRef& mode);

// The region hotkey, the menu's row and `pelkora --region`: mark_region
// into the picture runs.
void on_region_hotkey(App& app);

}  // namespace pelkora
