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
    hide_window(shell, label);
    if (!held || !origin) return;
    // Off the loop, as the paste's is: letting Alt go may be a call to the
    // desktop's portal, which the loop never waits for.
    app.platform.blocking.run([&app, window = *origin] {
        restore_focus(app.platform.keyboard, app.platform.focus, window);
    });
}

}  // namespace pelkora
