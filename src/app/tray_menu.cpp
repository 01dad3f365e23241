#include "app/tray_menu.hpp"

#include "app/focus_back.hpp"
#include "app/hotkeys.hpp"
#include "app/warm_up.hpp"
#include "app/windows.hpp"

namespace pelkora {

Result<void> build_tray(App& app, std::span<const std::uint8_t> icon_png) {
    TraySpec spec;
    spec.id = "main";
    spec.png = icon_png;
    spec.tooltip = "Pelkora";
    spec.menu = {
        {"status", std::string(tray_text::running), false},
        TrayMenuEntry::separator(),
        {"menu", std::string(tray_text::menu), true},
        {"settings", std::string(tray_text::settings), true},
        {"pause", std::string(tray_text::pause), true},
        TrayMenuEntry::separator(),
        {"quit", std::string(tray_text::quit), true},
    };
    // Only where answers can be kept at all; after the pause, whose place
    // users (and their keyboard habits) know.
    if (app.state && app.state->history)
        spec.menu.insert(spec.menu.begin() + 5, {"history", std::string(tray_text::history), true});
    spec.on_menu = [&app](std::string_view id) {
        if (id == "menu") {
            on_tray_menu(app);
        } else if (id == "settings") {
            note_focus_origin(app);
            show_settings(app.platform.shell);
        } else if (id == "history") {
            note_focus_origin(app);
            show_history(app.platform.shell);
        } else if (id == "pause") {
            toggle_pause(app);
        } else if (id == "quit") {
            quit_app(app);
        }
    };
    spec.on_double_click = [&app] {
        note_focus_origin(app);
        show_settings(app.platform.shell);
    };
    return app.platform.tray.create(std::move(spec));
}

void toggle_pause(App& app) {
    if (!app.state) return;
    app.state->paused = !app.state->paused;
    const bool paused = app.state->paused;
    (void)app.platform.tray.set_text("pause", paused ? tray_text::resume : tray_text::pause);
    (void)app.platform.tray.set_text("status", paused ? tray_text::paused : tray_text::running);
    (void)register_hotkeys(app);
    // Nothing of ours stays open while paused.
    if (paused) close_kept_connections(app);
}

void quit_app(App& app) {
    // The process ends only after the loop: the way out from there gives the
    // user's clipboard back and hands ours over. Nothing can ask to quit
    // before the loop runs; after it, the process is already on that way.
    (void)app.platform.loop.quit(0);
}

}  // namespace pelkora
