#include "app/focus_back.hpp"

#include "app/windows.hpp"
#include "capture/paste.hpp"

namespace pelkora {

void note_focus_origin(App& app) {
    const auto foreground = app.platform.focus.foreground();
    if (foreground && foreground->ours) return;
    app.state->focus_origin.set(foreground ? std::optional<WindowHandle>(foreground->window)
                                           : std::nullopt);
}

void put_window_away(App& app, std::string_view label) {
    WindowShell& shell = app.platform.shell;
    if (!shell.exists(label)) return;
    const auto focused = shell.has_focus(label);
    const bool held = focused && *focused;
    const auto origin = app.state ? app.state->focus_origin.get() : std::nullopt;
    // Asked before the hide: a hidden window leaves the desktop to pick the
    // next one, and Windows may pick one the user never saw.
    if (held && origin) restore_focus(app.platform.keyboard, app.platform.focus, *origin);
    hide_window(shell, label);
}

}  // namespace pelkora
