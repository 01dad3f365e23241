#pragma once
// Global hotkeys through the system's hotkey registration, delivered as
// WM_HOTKEY to a hidden window of the UI thread.

#include <windows.h>

#include <functional>
#include <map>
#include <memory>

#include "platform/hotkeys.hpp"

namespace pelkora {

// The virtual-key code and MOD_ flags a hotkey registers with (MOD_NOREPEAT
// included).
struct HotkeyCombination {
    UINT modifiers = 0;
    UINT virtual_key = 0;
};
HotkeyCombination hotkey_combination(const Hotkey& hotkey);

// UI thread only.
class Win32Hotkeys final : public HotkeyFacility {
public:
    // Makes the window on the calling thread, which must run the event loop.
    static Result<std::unique_ptr<Win32Hotkeys>> create();
    ~Win32Hotkeys() override;
    Win32Hotkeys(const Win32Hotkeys&) = delete;
    Win32Hotkeys& operator=(const Win32Hotkeys&) = delete;

    // `on_press` may register or unregister hotkeys, but must not destroy
    // the facility.
    Result<void> register_hotkey(const Hotkey& hotkey, std::function<void()> on_press) override;
    Result<void> unregister_all() override;

private:
    explicit Win32Hotkeys(HWND window);
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l);
    void on_hotkey(int id);

    HWND window_;
    std::map<int, std::function<void()>> actions_;  // by registration id
    int next_id_ = 1;
};

}  // namespace pelkora
