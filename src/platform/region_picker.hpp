#pragma once
// Marking a part of the screen: the screen under the pointer is shown dimmed,
// the user drags a rectangle over it (a single click takes the window under
// the pointer, Esc gives up) and gets its pixels back as a picture.

#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

#include "util/result.hpp"
#include "values/hotkey_text.hpp"
#include "values/picture.hpp"

namespace pelkora {

struct RegionPicked {
    Picture picture;
    // Which of the hotkeys the pick was given ended it (its index there), when
    // the user pressed one instead of letting go of the button; none for a
    // rectangle let go of or a click on a window.
    std::optional<std::size_t> hotkey;
};

struct RegionCancelled {};

using RegionOutcome = std::variant<RegionPicked, RegionCancelled>;

class RegionPicker {
public:
    virtual ~RegionPicker() = default;
    // Blocks until the user has marked a part or given up, so it runs on a
    // worker, never on the event loop. While it runs the keyboard is ours:
    // `hotkeys` (the modes' hotkeys) end the pick on the rectangle drawn so
    // far. A failure (no screen to read, a grab refused) says why in
    // Lithuanian.
    virtual Result<RegionOutcome> pick(const std::vector<Hotkey>& hotkeys) = 0;
    // Ends the pick in progress as if `hotkeys[index]` had been pressed over
    // it: for a system whose hotkeys reach the program's own registration,
    // not the marking's window. From any thread; nothing without a pick.
    virtual void press_hotkey(std::size_t index) { (void)index; }
};

}  // namespace pelkora
