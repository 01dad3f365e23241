#pragma once
// The keyboard through the X server: the modifier keys' state as the server
// sees it, and synthetic keys through the XTest extension. Its own
// connection, so any thread may call it.

#include <memory>
#include <mutex>

#include "platform/keyboard.hpp"

// Xlib's display type, declared here so that users of this header do not
// take in Xlib's macros.
struct _XDisplay;

namespace pelkora {

class X11Keyboard final : public Keyboard {
public:
    // Opens $DISPLAY. A server without XTest still gives the modifiers'
    // state; sending keys then fails.
    static Result<std::unique_ptr<X11Keyboard>> create();
    ~X11Keyboard() override;

    X11Keyboard(const X11Keyboard&) = delete;
    X11Keyboard& operator=(const X11Keyboard&) = delete;

    bool modifiers_down() override;
    Result<void> send_copy() override;
    Result<void> send_paste() override;
    void release_alt() override;

private:
    X11Keyboard(_XDisplay* display, bool xtest);

    // Control down, the key down and up, Control up; returns once the
    // server has passed them on.
    Result<void> send_with_control(unsigned long keysym, const char* name);

    std::mutex mutex_;
    _XDisplay* display_;
    bool xtest_;
};

}  // namespace pelkora
