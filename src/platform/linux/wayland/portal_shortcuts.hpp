#pragma once
// Global hotkeys through the desktop portal's GlobalShortcuts interface
// (KWin 5.27 and later). A portal session's shortcuts are fixed when it is
// created, so each registration replaces the session with one holding the
// whole set; the desktop's answer names the shortcuts it bound, and one it
// left out is that registration's failure.

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/hotkeys.hpp"
#include "platform/linux/wayland/portal_request.hpp"
#include "platform/linux/wayland/shortcut_hold.hpp"

namespace pelkora {

// What Shift makes of each digit key (index 0 for the 0 key) in the
// keyboard layout the environment names, else in the US one, as key names:
// "exclam", "at", ...; empty where unknown.
using ShiftedDigits = std::array<std::string, 10>;
ShiftedDigits shifted_digits();

// The portal's trigger text for a combination: modifiers CTRL, SHIFT, ALT,
// LOGO and a key name ("CTRL+ALT+1", "SHIFT+F5", "LOGO+space"). KWin matches
// Shift with a digit as the symbol Shift makes, without Shift (Ctrl+Shift+1
// arrives as Ctrl+exclam on a US layout), so that is what it is given.
std::string portal_trigger(const Hotkey& hotkey, const ShiftedDigits& shifted);

class PortalShortcuts final : public HotkeyFacility {
public:
    // Fails when there is no session bus or the portal lacks GlobalShortcuts.
    // Call it on the thread that runs GLib's default main context: presses
    // arrive there. `hold` learns of presses and releases; it must outlive
    // the facility. Each portal request waits at most `timeout`.
    static Result<std::unique_ptr<PortalShortcuts>> create(
        ShortcutHold& hold, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~PortalShortcuts() override;

    PortalShortcuts(const PortalShortcuts&) = delete;
    PortalShortcuts& operator=(const PortalShortcuts&) = delete;

    // `on_press` may register or unregister hotkeys, but must not destroy
    // the facility.
    Result<void> register_hotkey(const Hotkey& hotkey, std::function<void()> on_press) override;
    Result<void> unregister_all() override;

private:
    struct Entry {
        std::string id;
        Hotkey hotkey;
        std::function<void()> on_press;
    };

    PortalShortcuts(BusPtr bus, ShortcutHold& hold, std::chrono::milliseconds timeout,
                    ShiftedDigits shifted);

    // Closes the current session and opens one holding `entries_`; returns
    // the ids the desktop bound.
    Result<std::vector<std::string>> replace_session();
    void close_session();
    void on_signal(const char* member, GVariant* parameters);

    BusPtr bus_;
    ShortcutHold& hold_;
    std::chrono::milliseconds timeout_;
    ShiftedDigits shifted_;
    unsigned subscription_ = 0;
    std::string session_;
    std::vector<Entry> entries_;
};

}  // namespace pelkora
