#pragma once
// Keystrokes on wlroots compositors through the virtual-keyboard protocol,
// on a Wayland connection of its own, so any thread may call it.
//
// The keyboard carries the standard US keymap: GTK 3 reads Control chords
// only from the modifier state the keymap's Control mask gives, and a keymap
// made up of just the keys sent loses the first key.
//
// The state of the user's own modifier keys cannot be read on Wayland, and
// it does not need to be: a wlroots seat hands the focused program the
// modifier state of the keyboard that sent the key, so our Control+C arrives
// as exactly that even while the user still holds Shift or Alt on the real
// keyboard. modifiers_down() therefore answers false, and the waits for the
// user to let go end at once.

#include <initializer_list>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/keyboard.hpp"

struct wl_display;
struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace pelkora {

class VirtualKeyboard final : public Keyboard {
public:
    // Connects to $WAYLAND_DISPLAY; fails when the compositor offers no
    // virtual keyboard or refuses us one. Another layout than US only for
    // tests that type as the user's own keyboard would.
    static Result<std::unique_ptr<VirtualKeyboard>> create(const char* layout = "us");
    ~VirtualKeyboard() override;

    VirtualKeyboard(const VirtualKeyboard&) = delete;
    VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

    bool modifiers_down() override { return false; }
    Result<void> send_copy() override;
    Result<void> send_paste() override;
    // Nothing to do: this keyboard never holds Alt once a chord is over, the
    // user's Alt is on another device that our release cannot touch, and
    // sway hands over the focus without any key state.
    void release_alt() override {}

    // Presses the keys in order and releases them in reverse, with the
    // modifier state they make; keys by their keysym names ("Control_L",
    // "a", "F9"). Returns once the compositor has taken them.
    Result<void> send_chord(std::initializer_list<std::string_view> keys);
    // One key down or up, for holding a key across other calls.
    Result<void> set_key(std::string_view key, bool down);

private:
    VirtualKeyboard() = default;

    Result<unsigned> keycode_for(std::string_view key) const;
    void send_key(unsigned keycode, bool down);
    Result<void> finish(const char* what);

    std::mutex mutex_;
    wl_display* display_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
};

}  // namespace pelkora
