/*
 * Fills a DesktopBackends in a fixed order: hotkeys, keyboard, clipboard, region picker, focus.
 * Apart from the region picker, which is simply constructed, each piece goes through open_one,
 * which tries the chosen backend and then X11's, and records a fallback in `opened`. Later steps
 * read that record, so the order matters: the clipboard's setup depends on which keyboard opened.
 * The first piece that fails on X11 too ends the sequence with its error, and the pieces opened
 * before it stay in the struct.
 */
#include "platform/linux/desktop_backends.hpp"

#include "platform/linux/wayland/mutter_keyboard.hpp"
#include "platform/linux/wayland/portal_keyboard.hpp"
#include "platform/linux/wayland/portal_screenshot.hpp"
#include "platform/linux/wayland/portal_shortcuts.hpp"
#include "platform/linux/wayland/sway_focus.hpp"
#include "platform/linux/wayland/sway_hotkeys.hpp"
#include "platform/linux/wayland/sway_region_picker.hpp"
#include "platform/linux/wayland/virtual_keyboard.hpp"
#include "platform/linux/wayland/wayland_clipboard.hpp"
#include "platform/linux/wayland/xwayland_focus.hpp"
#include "platform/linux/x11/x11_clipboard.hpp"
#include "platform/linux/x11/x11_focus.hpp"
#include "platform/linux/x11/x11_hotkeys.hpp"
#include "platform/linux/x11/x11_keyboard.hpp"
#include "platform/linux/x11/x11_region_picker.hpp"

namespace pelkora {

namespace {

// Moves a freshly created piece into the slot of its interface type. On failure the slot is left
// as it was, so a fallback can still fill it.
template <class Slot, class Made>
Result<void> take(std::unique_ptr<Slot>& slot, Result<std::unique_ptr<Made>> made) {
    if (!made) return fail(made.error());
    slot = std::move(*made);
    return {};
}

// Opens the chosen piece; should it fail, says why and opens X11's.
template <class Backend, class OpenChosen, class OpenX11>
Result<void> open_one(Backend& chosen, const char* what, std::ostream& log, OpenChosen open_chosen,
                      OpenX11 open_x11) {
    if (chosen != Backend::x11) {
        // Success returns here with `chosen` unchanged; only a failure goes on to the X11 attempt
        // below.
        if (auto r = open_chosen(); r)
            return r;
        else
            log << "pelkora: " << r.error().message << "; falling back to X11 for the " << what
                << "\n";
        // `chosen` refers to a field of `d.opened`, so this write is what tells the later steps
        // about the fallback.
        chosen = Backend::x11;
    }
    return open_x11();
}

}  // namespace

Result<void> open_desktop_backends(DesktopBackends& d, const BackendChoice& choice, EventLoop& loop,
                                   std::ostream& log) {
    // A copy, because fallbacks overwrite `opened` while `choice` keeps what was asked for; the
    // two are compared further down.
    d.opened = choice;
    BackendChoice& b = d.opened;

    auto r = open_one(
        b.hotkeys, "hotkeys", log,
        [&]() -> Result<void> {
            if (b.hotkeys == HotkeyBackend::sway) return take(d.hotkeys, SwayHotkeys::create(loop));
            return take(d.hotkeys, PortalShortcuts::create(d.shortcut_hold));
        },
        [&] { return take(d.hotkeys, X11HotkeyFacility::create(d.x11_hotkey_hold)); });
    if (!r) return r;
    // On Wayland, X11's grabs see keys only while an XWayland window has the focus.
    d.global_hotkeys = !b.wayland || b.hotkeys != HotkeyBackend::x11;

    r = open_one(
        b.keyboard, "keyboard", log,
        [&]() -> Result<void> {
            switch (b.keyboard) {
                case KeyboardBackend::remote_desktop_portal:
                    return take(d.keyboard, PortalKeyboard::create(d.shortcut_hold));
                case KeyboardBackend::mutter:
                    return take(d.keyboard, MutterKeyboard::create());
                // X11 never gets here, since open_one skips this callback for it.
                default:
                    return take(d.keyboard, VirtualKeyboard::create());
            }
        },
        [&] { return take(d.keyboard, X11Keyboard::create(d.x11_hotkey_hold)); });
    if (!r) return r;

    r = open_one(
        b.clipboard, "clipboard", log,
        [&]() -> Result<void> {
            // The keyboard has opened by now: the choice depends on what it got.
            auto clipboard = WaylandClipboard::create(selection_without_keys(b));
            if (!clipboard) return fail(clipboard.error());
            // Taken before the move below: moving the unique_ptr leaves the object where it is, so
            // the pointer stays good for the exit callback as long as `d.clipboard` keeps this
            // clipboard.
            WaylandClipboard* wayland = clipboard->get();
            // Set only once the Wayland clipboard has opened; on the X11 path the flag keeps its
            // default, false.
            d.selection_without_keys = wayland->reads_selection_without_keys();
            d.store_clipboard_for_exit = [wayland](std::chrono::milliseconds limit) {
                wayland->store_for_exit(limit);
            };
            d.clipboard = std::move(*clipboard);
            return {};
        },
        [&]() -> Result<void> {
            auto clipboard = X11Clipboard::create();
            if (!clipboard) return fail(clipboard.error());
            X11Clipboard* x11 = clipboard->get();
            d.store_clipboard_for_exit = [x11](std::chrono::milliseconds limit) {
                x11->store_for_exit(limit);
            };
            d.clipboard = std::move(*clipboard);
            return {};
        });
    if (!r) return r;

    // For example, on Wayland with the portal keyboard open, a Wayland clipboard that fell back to
    // X11 no longer equals `choice.clipboard`, so this is false. Outside Wayland it is true
    // whatever opened.
    d.wayland_programs_reached =
        !b.wayland || (b.keyboard != KeyboardBackend::x11 && b.clipboard == choice.clipboard);

    // XWayland's root holds none of the Wayland programs' pixels: there sway
    // (which has no Screenshot portal) lends its screencopy and layer shell,
    // and elsewhere the desktop's portal takes the picture (and says so
    // where it cannot).
    if (b.wayland && choice.focus == FocusBackend::sway)
        d.region = std::make_unique<SwayRegionPicker>();
    else if (b.wayland)
        d.region = std::make_unique<PortalRegionPicker>();
    else
        d.region = std::make_unique<X11RegionPicker>();

    // A fallback here changes only `opened.focus`; the region picker has already been selected
    // from the requested focus backend.
    return open_one(
        b.focus, "focus", log,
        [&]() -> Result<void> {
            if (b.focus == FocusBackend::sway) return take(d.focus, SwayFocus::create());
            return take(d.focus, XWaylandFocus::create());
        },
        [&] { return take(d.focus, X11Focus::create()); });
}

}  // namespace pelkora
