#pragma once
// Which backend serves each desktop capability, from what the session's
// environment says about it. Pure: the facts come in, the choice goes out,
// and the opening of the chosen pieces happens at start-up.
//
// X11 sessions use the X11 backend throughout. Wayland sessions keep our
// windows on XWayland (staying on top works there) and take keystrokes,
// hotkeys, focus and the clipboard from what the compositor offers:
//   sway: its virtual keyboard, its own bindings and IPC, data-control;
//   KDE: the RemoteDesktop and GlobalShortcuts portals, data-control;
//   GNOME: mutter's remote-desktop interface, the GlobalShortcuts portal
//     (GNOME 48 on), the clipboard through XWayland, which mutter keeps in
//     step with the Wayland one;
//   other Wayland desktops: the virtual keyboard, the portal, data-control.
// A piece the compositor turns out not to offer falls back to X11's at
// start-up, which still serves the XWayland programs.

#include <string>

namespace pelkora {

struct SessionFacts {
    std::string session_type;      // XDG_SESSION_TYPE
    std::string current_desktop;   // XDG_CURRENT_DESKTOP, a colon-separated list
    bool wayland_display = false;  // WAYLAND_DISPLAY set
    bool x_display = false;        // DISPLAY set
    bool sway_socket = false;      // SWAYSOCK set
    bool operator==(const SessionFacts&) const = default;
};

SessionFacts read_session_facts();

enum class KeyboardBackend { x11, virtual_keyboard, remote_desktop_portal, mutter };
enum class HotkeyBackend { x11, sway, portal };
enum class FocusBackend { x11, sway, xwayland };
enum class ClipboardBackend { x11, data_control };

struct BackendChoice {
    bool wayland = false;  // the windows then need XWayland: GDK_BACKEND=x11
    KeyboardBackend keyboard = KeyboardBackend::x11;
    HotkeyBackend hotkeys = HotkeyBackend::x11;
    FocusBackend focus = FocusBackend::x11;
    ClipboardBackend clipboard = ClipboardBackend::x11;
    bool operator==(const BackendChoice&) const = default;
};

// Fails (with the text for the user) when the windows cannot be shown: a
// Wayland session without XWayland.
struct SessionChoice {
    BackendChoice backends;
    std::string problem;
};
SessionChoice choose_backends(const SessionFacts& facts);

// Whether the capture takes the text last selected (the primary selection)
// instead of copying the selection with a keystroke, given what opened: only
// where no keystroke reaches the user's Wayland programs (the keyboard fell
// back to X11's) and data-control still reads their selection. Elsewhere the
// keystroke goes, as on X11: the primary selection outlives the selection
// itself (terminals keep theirs), so it may answer an old one.
bool selection_without_keys(const BackendChoice& opened);

// One line for the log: "session wayland (sway): keyboard virtual-keyboard, ...".
std::string describe_backends(const SessionFacts& facts, const BackendChoice& backends);

}  // namespace pelkora
