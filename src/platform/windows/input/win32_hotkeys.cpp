#include "platform/windows/input/win32_hotkeys.hpp"

#include <exception>
#include <utility>

#include "platform/windows/message_window.hpp"
#include "platform/windows/messages.hpp"

namespace pelkora {

namespace {

constexpr wchar_t kClassName[] = L"lt.pelkora.Pelkora.Hotkeys";
// Application hotkey ids must stay below 0xC000.
constexpr int kLastId = 0xBFFF;

UINT virtual_key(Key key) {
    const int k = static_cast<int>(key);
    if (key >= Key::d0 && key <= Key::d9) return '0' + (k - static_cast<int>(Key::d0));
    if (key >= Key::A && key <= Key::Z) return 'A' + (k - static_cast<int>(Key::A));
    if (key >= Key::F1 && key <= Key::F24) return VK_F1 + (k - static_cast<int>(Key::F1));
    return VK_SPACE;
}

}  // namespace

HotkeyCombination hotkey_combination(const Hotkey& hotkey) {
    // Without MOD_NOREPEAT a held combination fires again with every key repeat.
    UINT modifiers = MOD_NOREPEAT;
    if (hotkey.modifiers.ctrl) modifiers |= MOD_CONTROL;
    if (hotkey.modifiers.shift) modifiers |= MOD_SHIFT;
    if (hotkey.modifiers.alt) modifiers |= MOD_ALT;
    if (hotkey.modifiers.win) modifiers |= MOD_WIN;
    return {modifiers, virtual_key(hotkey.key)};
}

Result<std::unique_ptr<Win32Hotkeys>> Win32Hotkeys::create() {
    // A window of its own: its WM_HOTKEY survives modal loops that drop
    // messages meant for no window.
    auto window = win::create_message_window(kClassName, &Win32Hotkeys::window_proc, "hotkey");
    if (!window) return fail(window.error());
    std::unique_ptr<Win32Hotkeys> self(new Win32Hotkeys(*window));
    win::set_window_owner(*window, self.get());
    return self;
}

Win32Hotkeys::Win32Hotkeys(HWND window) : window_(window) {}

Win32Hotkeys::~Win32Hotkeys() {
    (void)unregister_all();
    win::destroy_message_window(window_);
}

Result<void> Win32Hotkeys::register_hotkey(const Hotkey& hotkey, std::function<void()> on_press) {
    if (!on_press) return fail("no action given for " + hotkey_text(hotkey));
    if (actions_.size() >= static_cast<std::size_t>(kLastId)) return fail("no hotkey ids left");
    // Ids are not reused soon: a WM_HOTKEY of a released registration may
    // still be queued and must not reach the action that took its id.
    while (next_id_ > kLastId || actions_.count(next_id_) != 0)
        next_id_ = next_id_ > kLastId ? 1 : next_id_ + 1;
    const HotkeyCombination combination = hotkey_combination(hotkey);
    const int id = next_id_;
    // The system refuses a combination held by another program and one this
    // process registered already, each with its own error code.
    if (!RegisterHotKey(window_, id, combination.modifiers, combination.virtual_key))
        return fail(system_message(GetLastError()));
    ++next_id_;
    actions_.emplace(id, std::move(on_press));
    return {};
}

Result<void> Win32Hotkeys::unregister_all() {
    DWORD first_error = ERROR_SUCCESS;
    for (const auto& [id, action] : actions_) {
        if (!UnregisterHotKey(window_, id) && first_error == ERROR_SUCCESS)
            first_error = GetLastError();
    }
    actions_.clear();
    if (first_error != ERROR_SUCCESS) return fail(system_message(first_error));
    return {};
}

void Win32Hotkeys::on_hotkey(int id) {
    const auto found = actions_.find(id);
    if (found == actions_.end()) return;  // released while the message was on its way
    // A copy: the action may register or unregister hotkeys.
    const std::function<void()> action = found->second;
    try {
        action();
    } catch (const std::exception&) {
        // A fault in one action must not take the event loop down.
    }
}

LRESULT CALLBACK Win32Hotkeys::window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_HOTKEY) {
        auto* self = win::window_owner<Win32Hotkeys>(window);
        if (self != nullptr) self->on_hotkey(static_cast<int>(w));
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

}  // namespace pelkora
