#pragma once
// Registering the configured hotkeys and what a press does.

#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "values/mode_ref.hpp"

namespace pelkora {

struct HotkeyFailure {
    std::string hotkey;  // the text exactly as stored in the settings
    std::string message;
    // When one of our own hotkeys holds the combination already: its target as
    // the settings view names it ("menu", a mode id, "own:" and an own id).
    std::optional<std::string> holder{};
    bool operator==(const HotkeyFailure&) const = default;
};

// Drops every registration, then (unless paused) registers the menu hotkey,
// the typed instruction's and the screen region's, and each enabled mode's
// hotkey in catalogue order, the own modes after. On the event-loop thread.
std::vector<HotkeyFailure> register_hotkeys(App& app);

// The two press handlers, on the event-loop thread.
void on_menu_hotkey(App& app);
// The menu opened with its instruction field focused.
void on_ask_hotkey(App& app);
void on_mode_hotkey(App& app, const ModeRef& mode);
// The tray's menu entry: as the menu hotkey, but choosing the entry may have
// given the focus to our own tray window, so it goes back to the user's
// window before the copy keystroke. On the event-loop thread.
void on_tray_menu(App& app);

// The start-up diagnostic: [("Ctrl+Shift+1", "message"), ...].
std::string describe_failures(const std::vector<HotkeyFailure>& failures);

}  // namespace pelkora
