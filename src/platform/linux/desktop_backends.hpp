#pragma once
// The desktop pieces the program works through (hotkeys, keys, clipboard,
// focus), opened as the session calls for. A Wayland piece the compositor
// turns out not to offer gives way to the X11 one, which still reaches the
// XWayland programs, and the log says so.

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>

#include "platform/clipboard.hpp"
#include "platform/event_loop.hpp"
#include "platform/focus.hpp"
#include "platform/hotkeys.hpp"
#include "platform/keyboard.hpp"
#include "platform/linux/session_kind.hpp"
#include "platform/linux/wayland/shortcut_hold.hpp"
#include "platform/linux/x11/x11_hotkey_hold.hpp"
#include "platform/region_picker.hpp"

namespace pelkora {

struct DesktopBackends {
    // Shared by the portal's shortcuts and keyboard: declared first, so it
    // outlives both.
    ShortcutHold shortcut_hold;
    // X11's hotkey grab tells the X11 keyboard which key still holds it.
    X11HotkeyHold x11_hotkey_hold;
    std::unique_ptr<HotkeyFacility> hotkeys;
    std::unique_ptr<Keyboard> keyboard;
    std::unique_ptr<Clipboard> clipboard;
    std::unique_ptr<Focus> focus;
    std::unique_ptr<RegionPicker> region;
    // Hands what we own on the clipboard to whoever keeps it after we exit.
    std::function<void(std::chrono::milliseconds)> store_clipboard_for_exit;
    // What each capability got in the end.
    BackendChoice opened;
    // False on a Wayland desktop whose hotkeys we cannot take: the user then
    // binds our commands in the desktop's own keyboard settings.
    bool global_hotkeys = true;
    // False on a Wayland desktop where the keys or the clipboard fell back
    // to X11's: only XWayland programs can then be copied from or pasted into.
    bool wayland_programs_reached = true;
    // True where no keystroke reaches the Wayland programs but their primary
    // selection can be read: the capture then takes the text last selected.
    bool selection_without_keys = false;
};

// Call on the thread that runs the event loop (the portal's presses arrive
// there). Fails only when not even the X11 piece opens.
Result<void> open_desktop_backends(DesktopBackends& d, const BackendChoice& choice, EventLoop& loop,
                                   std::ostream& log);

}  // namespace pelkora
