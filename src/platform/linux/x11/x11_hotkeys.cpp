#include "platform/linux/x11/x11_hotkeys.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

#include "platform/linux/x11/x11_error_trap.hpp"
#include "platform/linux/x11/x11_keys.hpp"

namespace pelkora {

namespace {

constexpr unsigned kModifierBits =
    ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

// The grabs that make the combination work whatever CapsLock and NumLock say.
std::vector<unsigned> lock_variants(unsigned modifiers, unsigned num_lock) {
    std::vector<unsigned> variants;
    for (unsigned locks : {0u, static_cast<unsigned>(LockMask), num_lock,
                           num_lock | static_cast<unsigned>(LockMask)}) {
        const unsigned variant = modifiers | locks;
        if (std::find(variants.begin(), variants.end(), variant) == variants.end())
            variants.push_back(variant);
    }
    return variants;
}

}  // namespace

Result<std::unique_ptr<X11HotkeyFacility>> X11HotkeyFacility::create(X11HotkeyHold& hold) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return fail("no X display: DISPLAY is not set");
    Display* display = XOpenDisplay(name);
    if (display == nullptr) return fail(std::string("cannot open the X display ") + name);
    // Held keys then repeat as presses alone, which the "down" tracking
    // swallows; without it they come as release and press pairs.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    return std::unique_ptr<X11HotkeyFacility>(
        new X11HotkeyFacility(display, supported == True, hold));
}

X11HotkeyFacility::X11HotkeyFacility(_XDisplay* display, bool detectable_repeat,
                                     X11HotkeyHold& hold)
    : display_(display),
      root_(DefaultRootWindow(display)),
      detectable_repeat_(detectable_repeat),
      hold_(hold) {
    fd_source_ = g_unix_fd_add(
        ConnectionNumber(display_), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](gint, GIOCondition condition, gpointer self) -> gboolean {
            auto* facility = static_cast<X11HotkeyFacility*>(self);
            if ((condition & (G_IO_HUP | G_IO_ERR)) != 0) {
                // The server is gone; reading now would only end in Xlib's
                // fatal I/O error handler. Its grabs went with it.
                facility->fd_source_ = 0;
                facility->hold_.forget();
                return G_SOURCE_REMOVE;
            }
            facility->drain();
            return G_SOURCE_CONTINUE;
        },
        this);
    drain_queued_later();
    hold_.set_ender([this] { end_grab_later(); });
}

X11HotkeyFacility::~X11HotkeyFacility() {
    // No keyboard can ask any more once the ender is gone.
    hold_.set_ender(nullptr);
    {
        const std::lock_guard lock(end_mutex_);
        if (end_source_ != 0) g_source_remove(end_source_);
    }
    if (fd_source_ != 0) g_source_remove(fd_source_);
    if (idle_source_ != 0) g_source_remove(idle_source_);
    // Closing the connection releases every grab it holds.
    XCloseDisplay(display_);
    hold_.forget();
}

Result<void> X11HotkeyFacility::register_hotkey(const Hotkey& hotkey,
                                                std::function<void()> on_press) {
    if (!on_press) return fail("no action given for " + hotkey_text(hotkey));
    auto keycode = keycode_for(display_, hotkey.key);
    if (!keycode) return fail(keycode.error().message);

    const ModifierMasks masks = read_modifier_masks(display_);
    const unsigned modifiers = modifier_state(hotkey.modifiers, masks);
    // The server does not refuse a client its own grab twice.
    for (const Grab& grab : grabs_) {
        if (grab.keycode == *keycode && grab.modifiers == modifiers)
            return fail("the combination is already registered by this process");
    }

    Grab grab;
    grab.keycode = *keycode;
    grab.modifiers = modifiers;
    grab.variants = lock_variants(modifiers, masks.num_lock);
    grab.lock_bits = LockMask | masks.num_lock;
    grab.on_press = std::move(on_press);

    int error = Success;
    {
        XErrorTrap trap(display_);
        for (unsigned variant : grab.variants)
            XGrabKey(display_, grab.keycode, variant, root_, False, GrabModeAsync, GrabModeAsync);
        error = trap.sync();
        if (error != Success) {
            // Ungrabbing touches only our own grabs, so the variants that
            // another client holds stay its own.
            for (unsigned variant : grab.variants)
                XUngrabKey(display_, grab.keycode, variant, root_);
            trap.sync();
        }
    }
    drain_queued_later();
    if (error == BadAccess) return fail("the combination is held by another program");
    if (error != Success)
        return fail("the X server refused the combination: " + x_error_text(display_, error));

    grabs_.push_back(std::move(grab));
    return {};
}

Result<void> X11HotkeyFacility::unregister_all() {
    int error = Success;
    if (!grabs_.empty()) {
        XErrorTrap trap(display_);
        for (const Grab& grab : grabs_) {
            for (unsigned variant : grab.variants)
                XUngrabKey(display_, grab.keycode, variant, root_);
        }
        error = trap.sync();
    }
    grabs_.clear();
    down_.reset();
    grab_key_ = 0;
    drain_queued_later();
    if (error != Success)
        return fail("the X server refused to release a combination: " +
                    x_error_text(display_, error));
    return {};
}

void X11HotkeyFacility::drain() {
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        switch (event.type) {
            case KeyPress:
                on_key_press(event.xkey.keycode, event.xkey.state);
                break;
            case KeyRelease:
                on_key_release(event.xkey.keycode, event.xkey.time);
                break;
            case MappingNotify:
                XRefreshKeyboardMapping(&event.xmapping);
                break;
            default:
                break;
        }
    }
}

void X11HotkeyFacility::on_key_press(unsigned keycode, unsigned state) {
    // While a grab holds the keyboard every key comes here, so the state
    // has to match as well as the key.
    const auto grab = std::find_if(grabs_.begin(), grabs_.end(), [&](const Grab& g) {
        return g.keycode == keycode && (state & kModifierBits & ~g.lock_bits) == g.modifiers;
    });
    if (grab == grabs_.end()) return;
    if (down_.test(keycode)) return;  // held down: a repeat
    // Told before the action runs, so that the capture it starts waits for
    // this key as well as the modifiers.
    if (down_.none()) {
        grab_key_ = keycode;
        hold_.grabbed(keycode);
    }
    down_.set(keycode);
    // A copy: the action may register or unregister hotkeys.
    const std::function<void()> on_press = grab->on_press;
    try {
        on_press();
    } catch (const std::exception&) {
        // A fault in one action must not take the event loop down.
    }
}

void X11HotkeyFacility::on_key_release(unsigned keycode, unsigned long time) {
    if (!detectable_repeat_ && XEventsQueued(display_, QueuedAfterReading) > 0) {
        // A repeat without detectable auto-repeat: a release directly
        // followed by a press of the same key at the same moment.
        XEvent next;
        XPeekEvent(display_, &next);
        if (next.type == KeyPress && next.xkey.keycode == keycode && next.xkey.time == time) return;
    }
    // Releasing the key that started the grab ends it, even after the
    // grabs were taken away; the releases of other keys still down go
    // elsewhere, so forget them now.
    hold_.released(keycode);
    if (keycode == grab_key_) {
        down_.reset();
        grab_key_ = 0;
    } else if (keycode < down_.size()) {
        down_.reset(keycode);
    }
}

void X11HotkeyFacility::drain_queued_later() {
    if (idle_source_ != 0 || XEventsQueued(display_, QueuedAlready) == 0) return;
    idle_source_ = g_idle_add(
        [](gpointer self) -> gboolean {
            auto* facility = static_cast<X11HotkeyFacility*>(self);
            facility->idle_source_ = 0;
            facility->drain();
            return G_SOURCE_REMOVE;
        },
        this);
}

void X11HotkeyFacility::end_grab_later() {
    const std::lock_guard lock(end_mutex_);
    if (end_source_ != 0) return;
    // The default context is the loop's, whichever thread asks.
    end_source_ = g_idle_add(
        [](gpointer self) -> gboolean {
            auto* facility = static_cast<X11HotkeyFacility*>(self);
            {
                const std::lock_guard lock(facility->end_mutex_);
                facility->end_source_ = 0;
            }
            facility->end_grab();
            return G_SOURCE_REMOVE;
        },
        this);
}

void X11HotkeyFacility::end_grab() {
    if (grab_key_ == 0) return;  // its key went up meanwhile
    // Ungrabbing ends the active grab that a passive one started: the keys
    // that follow, the copy keystroke among them, go to the focused program
    // again. The sync makes the server take it before the keyboard, on its
    // own connection, hears that the grab is over.
    {
        XErrorTrap trap(display_);
        XUngrabKeyboard(display_, CurrentTime);
        trap.sync();
    }
    // Its release now goes to that program: nothing here is held any more.
    down_.reset();
    grab_key_ = 0;
    hold_.forget();
    drain_queued_later();
}

}  // namespace pelkora
