/*
 * Turns a few environment variables into facts about the session, picks a backend for each
 * capability from them, and words the result for the log. Only read_session_facts() touches the
 * environment. choose_backends() starts from X11 for everything and replaces pieces as the facts
 * allow. What actually opened may differ from that choice, and selection_without_keys() has to be
 * given the former.
 */
#include "platform/linux/session_kind.hpp"

#include <cstdlib>
#include <string_view>

namespace pelkora {

namespace {

// A variable set to an empty string counts as not set.
bool set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

std::string text(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A session type of x11 wins even when WAYLAND_DISPLAY is set; any value other than the two named,
// such as tty, leaves it to the display variable.
bool is_wayland(const SessionFacts& facts) {
    if (facts.session_type == "wayland") return true;
    if (facts.session_type == "x11") return false;
    // No word from the login manager (a terminal, a nested session): the
    // display variables tell.
    return facts.wayland_display;
}

// Compares whole names, case included: "ubuntu:GNOME" is cut to "GNOME" after the first round and
// matches, while "GNOME-Classic" does not.
bool desktop_named(const SessionFacts& facts, std::string_view name) {
    std::string_view list = facts.current_desktop;
    while (!list.empty()) {
        const auto colon = list.find(':');
        if (list.substr(0, colon) == name) return true;
        // The last name has no colon. Going on would wrap npos + 1 to 0, remove nothing and loop
        // forever.
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return false;
}

const char* name(KeyboardBackend b) {
    switch (b) {
        case KeyboardBackend::virtual_keyboard:
            return "virtual-keyboard";
        case KeyboardBackend::remote_desktop_portal:
            return "remote-desktop-portal";
        case KeyboardBackend::mutter:
            return "mutter-remote-desktop";
        case KeyboardBackend::x11:
            break;
    }
    return "x11";
}
const char* name(HotkeyBackend b) {
    switch (b) {
        case HotkeyBackend::sway:
            return "sway-bindings";
        case HotkeyBackend::portal:
            return "global-shortcuts-portal";
        case HotkeyBackend::x11:
            break;
    }
    return "x11";
}
const char* name(FocusBackend b) {
    switch (b) {
        case FocusBackend::sway:
            return "sway-ipc";
        case FocusBackend::xwayland:
            return "ours-through-xwayland";
        case FocusBackend::x11:
            break;
    }
    return "x11";
}
const char* name(ClipboardBackend b) {
    return b == ClipboardBackend::data_control ? "data-control" : "x11";
}

}  // namespace

SessionFacts read_session_facts() {
    // The order follows the fields of SessionFacts; the last three are all bool, so a swap would
    // still compile.
    return SessionFacts{text("XDG_SESSION_TYPE"), text("XDG_CURRENT_DESKTOP"),
                        set("WAYLAND_DISPLAY"), set("DISPLAY"), set("SWAYSOCK")};
}

SessionChoice choose_backends(const SessionFacts& facts) {
    SessionChoice choice;
    if (!is_wayland(facts)) return choice;
    choice.backends.wayland = true;
    // wayland stays true here, so callers must look at problem: a non-empty text is the only sign
    // of failure.
    if (!facts.x_display) {
        choice.problem =
            "this Wayland session has no XWayland (DISPLAY is not set); Pelkora's windows need it";
        return choice;
    }
    // Without a Wayland socket of our own, only XWayland can be reached.
    if (!facts.wayland_display) return choice;
    BackendChoice& b = choice.backends;
    // The socket is tested before the desktop names, so it decides whatever XDG_CURRENT_DESKTOP
    // says. Among the names KDE goes before GNOME if a list holds both.
    if (facts.sway_socket) {
        b.keyboard = KeyboardBackend::virtual_keyboard;
        b.hotkeys = HotkeyBackend::sway;
        b.focus = FocusBackend::sway;
        b.clipboard = ClipboardBackend::data_control;
    } else if (desktop_named(facts, "KDE")) {
        b.focus = FocusBackend::xwayland;
        b.keyboard = KeyboardBackend::remote_desktop_portal;
        b.hotkeys = HotkeyBackend::portal;
        b.clipboard = ClipboardBackend::data_control;
    } else if (desktop_named(facts, "GNOME")) {
        // The clipboard is not assigned in this branch and keeps its X11 default.
        b.focus = FocusBackend::xwayland;
        b.keyboard = KeyboardBackend::mutter;
        b.hotkeys = HotkeyBackend::portal;
    } else {
        b.focus = FocusBackend::xwayland;
        b.keyboard = KeyboardBackend::virtual_keyboard;
        b.hotkeys = HotkeyBackend::portal;
        b.clipboard = ClipboardBackend::data_control;
    }
    return choice;
}

// On sway with the keyboard fallen back to x11 and data_control open this is true; with GNOME's
// choice it is false, as the clipboard there is x11.
bool selection_without_keys(const BackendChoice& opened) {
    return opened.wayland && opened.keyboard == KeyboardBackend::x11 &&
           opened.clipboard == ClipboardBackend::data_control;
}

std::string describe_backends(const SessionFacts& facts, const BackendChoice& b) {
    std::string line = b.wayland ? "session wayland" : "session x11";
    if (!facts.current_desktop.empty()) line += " (" + facts.current_desktop + ")";
    // The std::string is needed: a literal plus the const char* from name() would add two
    // pointers.
    line += std::string(": keyboard ") + name(b.keyboard) + ", hotkeys " + name(b.hotkeys) +
            ", focus " + name(b.focus) + ", clipboard " + name(b.clipboard);
    if (b.wayland) line += ", windows on XWayland";
    return line;
}

}  // namespace pelkora
