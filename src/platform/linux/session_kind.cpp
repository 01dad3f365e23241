#include "platform/linux/session_kind.hpp"

#include <cstdlib>

namespace pelkora {

namespace {

// The data-control clipboard is not merged yet: until it is, the clipboard
// is XWayland's, which sway keeps in step with the Wayland one only while an
// X11 window has the focus, so captures from Wayland programs find nothing.
// Switch to data_control once it is merged.
constexpr ClipboardBackend kWaylandClipboard = ClipboardBackend::x11;

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

std::string text(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool is_wayland(const SessionFacts& facts) {
    if (facts.session_type == "wayland") return true;
    if (facts.session_type == "x11") return false;
    // No word from the login manager (a terminal, a nested session): the
    // display variables tell.
    return facts.wayland_display;
}

const char* name(KeyboardBackend b) {
    return b == KeyboardBackend::virtual_keyboard ? "virtual-keyboard" : "x11";
}
const char* name(HotkeyBackend b) {
    return b == HotkeyBackend::sway ? "sway-bindings" : "x11";
}
const char* name(FocusBackend b) {
    return b == FocusBackend::sway ? "sway-ipc" : "x11";
}
const char* name(ClipboardBackend b) {
    return b == ClipboardBackend::data_control ? "data-control" : "x11";
}

}  // namespace

SessionFacts read_session_facts() {
    return SessionFacts{text("XDG_SESSION_TYPE"), text("XDG_CURRENT_DESKTOP"),
                        set("WAYLAND_DISPLAY"), set("DISPLAY"), set("SWAYSOCK")};
}

SessionChoice choose_backends(const SessionFacts& facts) {
    SessionChoice choice;
    if (!is_wayland(facts)) return choice;
    choice.backends.wayland = true;
    if (!facts.x_display) {
        choice.problem =
            "this Wayland session has no XWayland (DISPLAY is not set); Pelkora's windows need it";
        return choice;
    }
    if (facts.wayland_display && facts.sway_socket) {
        choice.backends.keyboard = KeyboardBackend::virtual_keyboard;
        choice.backends.hotkeys = HotkeyBackend::sway;
        choice.backends.focus = FocusBackend::sway;
        choice.backends.clipboard = kWaylandClipboard;
    }
    // KWin (XDG_CURRENT_DESKTOP holds "KDE"): its portal shortcuts and
    // keyboard are chosen here once they exist. Elsewhere the X11 backend
    // serves the XWayland programs.
    return choice;
}

std::string describe_backends(const SessionFacts& facts, const BackendChoice& b) {
    std::string line = b.wayland ? "session wayland" : "session x11";
    if (!facts.current_desktop.empty()) line += " (" + facts.current_desktop + ")";
    line += std::string(": keyboard ") + name(b.keyboard) + ", hotkeys " + name(b.hotkeys) +
            ", focus " + name(b.focus) + ", clipboard " + name(b.clipboard);
    if (b.wayland) line += ", windows on XWayland";
    return line;
}

}  // namespace pelkora
