#pragma once
// Global hotkeys on sway: its own key bindings, made at run time through
// the IPC socket as `bindsym --no-repeat <keys> nop pelkora <token>` (and
// for digits `bindcode` by the key's position as well), and
// its `binding` events, which tell us when one of ours went down.
//
// sway replaces a binding of the same keys without a word, so before
// binding we look for the combination among the configuration's bindings
// (sway_config_bindings.hpp) and refuse it there. Our bindings go away in
// unregister_all() and in the destructor; after a crash they stay in sway
// until it reloads its configuration or a later start of ours unbinds them
// (each start binds the same keys anew, replacing its own old ones), and a
// press meanwhile runs `nop`, which does nothing.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/event_loop.hpp"
#include "platform/hotkeys.hpp"
#include "platform/linux/wayland/sway_ipc.hpp"

namespace pelkora {

class SwayHotkeys final : public HotkeyFacility {
public:
    // Connects to $SWAYSOCK twice: commands on one connection, the binding
    // events on the other (read on a thread, presses posted to `loop`).
    static Result<std::unique_ptr<SwayHotkeys>> create(EventLoop& loop);
    ~SwayHotkeys() override;

    SwayHotkeys(const SwayHotkeys&) = delete;
    SwayHotkeys& operator=(const SwayHotkeys&) = delete;

    Result<void> register_hotkey(const Hotkey& hotkey, std::function<void()> on_press) override;
    Result<void> unregister_all() override;

private:
    struct Bound {
        Hotkey hotkey;
        std::string keys;       // sway's spelling
        std::string code_keys;  // the same by key position, for digits
        std::string command;    // "nop pelkora <token>"
        std::shared_ptr<const std::function<void()>> on_press;
    };

    SwayHotkeys(EventLoop& loop, std::unique_ptr<SwayIpc> ipc)
        : loop_(loop), ipc_(std::move(ipc)) {}
    void on_binding(const nlohmann::json& event);

    EventLoop& loop_;
    std::unique_ptr<SwayIpc> ipc_;
    std::mutex mutex_;
    std::vector<Bound> bound_;
    unsigned next_token_ = 1;
    // Last, so that its thread is stopped before the rest goes.
    std::unique_ptr<SwayEvents> events_;
};

// sway's spelling of a combination: "Ctrl+Shift+Mod1+Mod4+space".
std::string sway_keys(const Hotkey& hotkey);
// A digit's combination by the key's position ("Ctrl+Shift+10" for 1); none
// for other keys. sway matches bindsym only against the symbols a key types
// unshifted or with the modifiers held, and many layouts (Lithuanian,
// French, Czech) type letters on the number row: there only the key's
// position finds it. Where both match, sway runs one of them.
std::string sway_code_keys(const Hotkey& hotkey);

}  // namespace pelkora
