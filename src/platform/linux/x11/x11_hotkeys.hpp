#pragma once
// Global hotkeys as passive key grabs on the X root window, on a connection
// of their own that GLib's default main context watches.

#include <bitset>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/hotkeys.hpp"
#include "platform/linux/x11/x11_hotkey_hold.hpp"

// Xlib's display type, declared here so that users of this header do not
// take in Xlib's macros.
struct _XDisplay;

namespace pelkora {

class X11HotkeyFacility final : public HotkeyFacility {
public:
    // Opens $DISPLAY and starts watching it from the default main context;
    // call it on the thread that runs that context. It tells `hold` which
    // key keeps its grab; `hold` must outlive the facility.
    static Result<std::unique_ptr<X11HotkeyFacility>> create(X11HotkeyHold& hold);
    ~X11HotkeyFacility() override;

    X11HotkeyFacility(const X11HotkeyFacility&) = delete;
    X11HotkeyFacility& operator=(const X11HotkeyFacility&) = delete;

    // `on_press` may register or unregister hotkeys, but must not destroy
    // the facility.
    Result<void> register_hotkey(const Hotkey& hotkey, std::function<void()> on_press) override;
    Result<void> unregister_all() override;

private:
    struct Grab {
        unsigned char keycode = 0;
        unsigned modifiers = 0;          // core state bits that must be held
        std::vector<unsigned> variants;  // modifiers plus each CapsLock/NumLock combination
        unsigned lock_bits = 0;          // ignored when matching a press
        std::function<void()> on_press;
    };

    X11HotkeyFacility(_XDisplay* display, bool detectable_repeat, X11HotkeyHold& hold);

    void drain();
    void on_key_press(unsigned keycode, unsigned state);
    void on_key_release(unsigned keycode, unsigned long time);
    // Events read while waiting for a reply sit in Xlib's queue where the
    // descriptor watch cannot see them.
    void drain_queued_later();
    // Any thread: ends the grab on the event loop soon.
    void end_grab_later();
    void end_grab();

    _XDisplay* display_;
    unsigned long root_;
    bool detectable_repeat_;
    unsigned fd_source_ = 0;
    unsigned idle_source_ = 0;
    std::mutex end_mutex_;
    unsigned end_source_ = 0;  // under end_mutex_
    std::vector<Grab> grabs_;
    // Registered keys that went down while we hold the keyboard; the key
    // that started the grab ends it when released, so its release clears all.
    std::bitset<256> down_;
    unsigned grab_key_ = 0;
    X11HotkeyHold& hold_;
};

}  // namespace pelkora
