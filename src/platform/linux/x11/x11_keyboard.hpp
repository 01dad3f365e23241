#pragma once
// The keyboard through the X server: the state of the modifier keys and of
// the key holding our hotkey's grab as the server sees it, synthetic keys
// through the XTest extension, and key releases through XInput 2. Its own
// connections, so any thread may call it.

#include <memory>
#include <mutex>

#include "platform/keyboard.hpp"
#include "platform/linux/x11/x11_hotkey_hold.hpp"
#include "platform/linux/x11/x11_key_releases.hpp"

// Xlib's display type, declared here so that users of this header do not
// take in Xlib's macros.
struct _XDisplay;

namespace pelkora {

class X11Keyboard final : public Keyboard {
public:
    // Opens $DISPLAY. A server without XTest still gives the modifiers'
    // state; sending keys then fails. Without XInput 2 it cannot tell of
    // releases, and waits for one answer false. `hold` is written by the
    // hotkey facility and must outlive the keyboard.
    static Result<std::unique_ptr<X11Keyboard>> create(X11HotkeyHold& hold);
    ~X11Keyboard() override;

    X11Keyboard(const X11Keyboard&) = delete;
    X11Keyboard& operator=(const X11Keyboard&) = delete;

    bool modifiers_down() override;
    Result<void> send_copy() override;
    Result<void> send_paste() override;
    void release_alt() override;
    std::uint64_t releases() override;
    bool wait_release(std::uint64_t seen, std::chrono::steady_clock::time_point until) override;

private:
    X11Keyboard(_XDisplay* display, bool xtest, std::unique_ptr<X11KeyReleases> releases,
                X11HotkeyHold& hold);

    // Control down, the key down and up, Control up; returns once the
    // server has passed them on.
    Result<void> send_with_control(unsigned long keysym, const char* name);

    std::mutex mutex_;
    _XDisplay* display_;
    bool xtest_;
    std::unique_ptr<X11KeyReleases> releases_;  // none without XInput 2
    X11HotkeyHold& hold_;
};

}  // namespace pelkora
