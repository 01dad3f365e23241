#pragma once
// Synthetic keys through the desktop portal's RemoteDesktop interface (on
// KWin: no dialog for a program outside Flatpak or Snap). The portal takes
// evdev key codes, so no keymap is needed. It gives no view of the user's
// modifier keys: `modifiers_down()` answers from the shared ShortcutHold,
// that is whether the shortcut that started the capture is still held, as
// the desktop reports it. A modifier held alone, without a shortcut, is not
// seen.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "platform/keyboard.hpp"
#include "platform/linux/wayland/portal_request.hpp"
#include "platform/linux/wayland/shortcut_hold.hpp"

namespace pelkora {

class PortalKeyboard final : public Keyboard {
public:
    // Opens a RemoteDesktop session for the keyboard at once, so that a
    // desktop that refuses says so at start-up. `hold` must outlive the
    // keyboard; each portal request waits at most `timeout`.
    static Result<std::unique_ptr<PortalKeyboard>> create(
        const ShortcutHold& hold, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~PortalKeyboard() override;

    PortalKeyboard(const PortalKeyboard&) = delete;
    PortalKeyboard& operator=(const PortalKeyboard&) = delete;

    bool modifiers_down() override;
    Result<void> send_copy() override;
    Result<void> send_paste() override;
    void release_alt() override;
    std::uint64_t releases() override;
    bool wait_release(std::uint64_t seen, std::chrono::steady_clock::time_point until) override;

    // One key, pressed or released (evdev code); for tests that play the user.
    Result<void> send_key(int code, bool pressed);

private:
    PortalKeyboard(BusPtr bus, const ShortcutHold& hold, std::chrono::milliseconds timeout);

    Result<void> start_session();
    Result<void> notify_key(int code, bool pressed);
    // Control down, the key down and up, Control up. A session the portal
    // dropped is opened again once.
    Result<void> send_with_control(int code);

    std::mutex mutex_;
    BusPtr bus_;
    const ShortcutHold& hold_;
    std::chrono::milliseconds timeout_;
    std::string session_;
};

}  // namespace pelkora
