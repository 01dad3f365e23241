#include "app/setup.hpp"

#include <chrono>

#include "app/hotkeys.hpp"
#include "app/text_size.hpp"
#include "app/tray_menu.hpp"
#include "app/windows.hpp"
#include "platform/paths.hpp"
#include "provider/choose.hpp"
#include "settings/settings_file.hpp"
#include "util/text.hpp"
#include "util/wipe.hpp"

namespace pelkora {

Result<void> setup_app(App& app, const SetupInputs& in) {
    auto dir = in.config_dir();
    if (!dir) return fail("no configuration directory: " + dir.error().message);
    const auto path = settings_path(*dir);
    std::vector<std::string> notes;
    Settings settings = load_settings(path, &notes);
    for (const auto& note : notes)
        in.diagnostics << "pelkora: settings.json: " << note << std::endl;

    auto client = in.make_client();
    if (!client) return fail("cannot create the HTTP client: " + client.error().message);

    // A state built earlier stays; the new one is dropped.
    if (!app.state)
        app.state = std::make_unique<AppState>(path, std::move(settings), std::move(*client));

    // Opening, checking and trimming the file happen on the history's own
    // thread; start-up does not wait for them.
    if (in.history_files && !app.state->history) {
        app.state->history = std::make_unique<History>(in.history_files(), in.diagnostics, [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        });
        app.state->history->apply(app.state->settings().history);
    }

    // The hotkeys first: they are what the user reaches for after a login,
    // and the tray's first widget costs GTK its theme.
    if (const auto failures = register_hotkeys(app); !failures.empty())
        in.diagnostics << "hotkeys failed: " << describe_failures(failures) << std::endl;

    if (auto tray = build_tray(app, in.tray_icon_png); !tray)
        return fail("cannot create the tray icon: " + tray.error().message);

    // Before any window: each is made at the desktop's text size.
    follow_text_size(app);

    // Without a tray area the icon, its menu and Quit are out of reach: the
    // settings stand in for them (the onboarding, if any, opens on top).
    if (!app.platform.tray.host_present()) {
        in.diagnostics
            << "pelkora: this desktop has no tray area (no StatusNotifier watcher, no XEmbed "
               "tray); the settings window stands in for the icon, and launching Pelkora "
               "again opens it"
            << std::endl;
        show_settings(app.platform.shell);
    }

    const Settings current = app.state->settings();
    (void)app.platform.autostart.set_enabled(current.start_with_windows);
    app.platform.shell.set_hidden_from_capture(current.hide_from_capture);

    if (!current.onboarded) show_onboarding(app.platform.shell);

    // Views lost for good later (their process keeps crashing): the shell has
    // said so on standard error, the tray says it too, and from then on the
    // hotkeys do nothing (on_mode_hotkey).
    app.platform.shell.set_views_lost_handler([&app](const std::string&) {
        (void)app.platform.tray.set_tooltip(tray_text::views_lost_tooltip);
        (void)app.platform.tray.set_text("status", tray_text::no_views);
    });

    // The popups' pages load once the loop runs, after what is already
    // queued for it; a press before then creates the result window itself,
    // and its page asks for the run's events when it has loaded.
    app.platform.loop.post([&app, &diagnostics = in.diagnostics] {
        // Without the views' engine nothing can be shown: said once, and the
        // hotkeys do nothing from then on (on_mode_hotkey).
        if (auto views = app.platform.shell.start_views(); !views) {
            diagnostics << "pelkora: " << views.error().message
                        << "; no window can be shown, so the hotkeys copy and send nothing"
                        << std::endl;
            (void)app.platform.tray.set_tooltip(tray_text::no_views_tooltip);
            (void)app.platform.tray.set_text("status", tray_text::no_views);
            return;
        }
        (void)popup_window(app.platform.shell, window::result, 470, 260);
        (void)popup_window(app.platform.shell, window::menu, 360, 420);
    });
    // The key is read only once onboarding is done, and off the event loop:
    // the keyring may take its time, or ask the user to unlock it. An
    // onboarding it calls for opens after the popups. Only Gemini needs its
    // key: another server may need none, and a missing one is its own
    // answer at the first run, not a reason to start over.
    if (current.onboarded && is_gemini(current)) {
        app.platform.tasks.run([&app] {
            auto key = app.platform.credentials.read_api_key();
            const bool onboarding = !key || !is_valid_utf8(*key);
            if (key) wipe(*key);
            if (onboarding) app.platform.loop.post([&app] { show_onboarding(app.platform.shell); });
        });
    }
    return {};
}

void on_second_launch(App& app) {
    show_settings(app.platform.shell);
}

}  // namespace pelkora
