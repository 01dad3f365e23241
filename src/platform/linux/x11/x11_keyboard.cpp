#include "platform/linux/x11/x11_keyboard.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <string>

#include "platform/linux/x11/x11_error_trap.hpp"
#include "platform/linux/x11/x11_keys.hpp"

namespace pelkora {

namespace {

// AltGr counts with Alt: on other systems it holds Control and Alt down,
// and a copy keystroke sent while it is held would not be a plain Control+C.
constexpr std::initializer_list<KeySym> kModifierKeys = {
    XK_Control_L, XK_Control_R, XK_Shift_L, XK_Shift_R, XK_Alt_L,           XK_Alt_R,
    XK_Meta_L,    XK_Meta_R,    XK_Super_L, XK_Super_R, XK_ISO_Level3_Shift};

constexpr std::initializer_list<KeySym> kAltKeys = {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R};

bool is_down(const char (&keys)[32], KeyCode code) {
    return (static_cast<unsigned char>(keys[code / 8]) >> (code % 8) & 1) != 0;
}

}  // namespace

Result<std::unique_ptr<X11Keyboard>> X11Keyboard::create(X11HotkeyHold& hold) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return fail("no X display: DISPLAY is not set");
    Display* display = XOpenDisplay(name);
    if (display == nullptr) return fail(std::string("cannot open the X display ") + name);
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    bool xtest = false;
    {
        const XErrorTrap trap(display);
        xtest = XTestQueryExtension(display, &event_base, &error_base, &major, &minor) == True;
    }
    // Optional: without it the caller looks at the keys now and then.
    auto releases = X11KeyReleases::start(name);
    return std::unique_ptr<X11Keyboard>(
        new X11Keyboard(display, xtest, releases ? std::move(*releases) : nullptr, hold));
}

X11Keyboard::X11Keyboard(_XDisplay* display, bool xtest, std::unique_ptr<X11KeyReleases> releases,
                         X11HotkeyHold& hold)
    : display_(display), xtest_(xtest), releases_(std::move(releases)), hold_(hold) {}

X11Keyboard::~X11Keyboard() {
    XCloseDisplay(display_);
}

bool X11Keyboard::modifiers_down() {
    const std::lock_guard lock(mutex_);
    const XErrorTrap trap(display_);
    discard_events(display_);
    const KeyboardMap map = KeyboardMap::read(display_);
    char keys[32] = {};
    XQueryKeymap(display_, keys);
    for (KeyCode code : map.keys_for(kModifierKeys)) {
        if (is_down(keys, code)) return true;
    }
    // The server's own key state, not the facility's word alone: the key is
    // up here the moment the grab ends, before the event loop hears of it.
    const unsigned grab_key = hold_.keycode();
    if (grab_key == 0 || grab_key >= 256 || !is_down(keys, static_cast<KeyCode>(grab_key)))
        return false;
    // Only the hotkey's own key is still down, and its grab keeps every key
    // from the user's program: the grab is ended for it, so that only the
    // modifiers have the user wait. Held until the grab is over.
    hold_.end_grab();
    return true;
}

Result<void> X11Keyboard::send_copy() {
    return send_with_control(XK_c, "C");
}

Result<void> X11Keyboard::send_paste() {
    return send_with_control(XK_v, "V");
}

Result<void> X11Keyboard::send_with_control(unsigned long keysym, const char* name) {
    const std::lock_guard lock(mutex_);
    if (!xtest_) return fail("the X server cannot take synthetic keys (no XTest extension)");
    XErrorTrap trap(display_);
    discard_events(display_);
    const KeyboardMap map = KeyboardMap::read(display_);
    const KeyCode control = map.key_for(XK_Control_L);
    const KeyCode key = map.key_for(keysym);
    if (control == 0) return fail("the keyboard has no Control key");
    if (key == 0) return fail(std::string("the keyboard has no ") + name + " key");
    XTestFakeKeyEvent(display_, control, True, CurrentTime);
    XTestFakeKeyEvent(display_, key, True, CurrentTime);
    XTestFakeKeyEvent(display_, key, False, CurrentTime);
    XTestFakeKeyEvent(display_, control, False, CurrentTime);
    // The server hands faked keys to the focused client as it takes them,
    // so once it has answered they are on their way.
    if (const int error = trap.sync(); error != Success)
        return fail("the X server refused the synthetic keys: " + x_error_text(display_, error));
    return {};
}

std::uint64_t X11Keyboard::releases() {
    return releases_ ? releases_->count() : 0;
}

bool X11Keyboard::wait_release(std::uint64_t seen, std::chrono::steady_clock::time_point until) {
    return releases_ && releases_->wait(seen, until);
}

void X11Keyboard::release_alt() {
    const std::lock_guard lock(mutex_);
    if (!xtest_) return;
    XErrorTrap trap(display_);
    discard_events(display_);
    const KeyboardMap map = KeyboardMap::read(display_);
    char keys[32] = {};
    XQueryKeymap(display_, keys);
    const KeyCode alt_l = map.key_for(XK_Alt_L);
    if (alt_l != 0) XTestFakeKeyEvent(display_, alt_l, False, CurrentTime);
    for (KeyCode code : map.keys_for(kAltKeys)) {
        if (code != alt_l && is_down(keys, code))
            XTestFakeKeyEvent(display_, code, False, CurrentTime);
    }
    trap.sync();
}

}  // namespace pelkora
