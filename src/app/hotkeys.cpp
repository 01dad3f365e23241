#include "app/hotkeys.hpp"

#include <map>
#include <nlohmann/json.hpp>

#include "app/focus_back.hpp"
#include "app/region.hpp"
#include "app/runs.hpp"
#include "app/warm_up.hpp"
#include "app/windows.hpp"
#include "capture/capture.hpp"
#include "capture/paste.hpp"
#include "image/prepare.hpp"
#include "modes/own_modes.hpp"
#include "values/hotkey_text.hpp"

namespace pelkora {

namespace {

// Who holds a combination of ours: its target as the settings view names it
// ("menu", a mode id, "own:" and an own mode's id) and its name for the log.
struct Holder {
    std::string target;
    std::string name;
};

// Our own hotkeys by their canonical text. A combination that one of ours
// already holds is not asked of the system again: a second registration
// could take the press away from the first holder, and the refusal would
// read as if another program held it.
using Held = std::map<std::string, Holder>;

void register_one(App& app, const std::string& text, Holder holder, std::function<void()> action,
                  Held& held, std::vector<HotkeyFailure>& failures) {
    const auto hotkey = parse_hotkey(text);
    if (!hotkey) {
        failures.push_back({text, hotkey.error().message});
        return;
    }
    const std::string canonical = hotkey_text(*hotkey);
    if (const auto it = held.find(canonical); it != held.end()) {
        failures.push_back({text, "already held by " + it->second.name, it->second.target});
        return;
    }
    if (auto r = app.platform.hotkeys.register_hotkey(*hotkey, std::move(action)); !r) {
        failures.push_back({text, r.error().message});
        return;
    }
    held.emplace(canonical, std::move(holder));
}

}  // namespace

std::vector<HotkeyFailure> register_hotkeys(App& app) {
    (void)app.platform.hotkeys.unregister_all();
    if (!app.state || app.state->paused) return {};
    const Settings settings = app.state->settings();

    std::vector<HotkeyFailure> failures;
    Held held;
    register_one(
        app, settings.menu_hotkey, {"menu", "the menu"}, [&app] { on_menu_hotkey(app); }, held,
        failures);
    if (settings.ask_hotkey)
        register_one(
            app, *settings.ask_hotkey, {"ask", "the typed instruction"},
            [&app] { on_ask_hotkey(app); }, held, failures);
    if (settings.region_hotkey)
        register_one(
            app, *settings.region_hotkey, {"region", "the screen region"},
            [&app] { on_region_hotkey(app); }, held, failures);
    for (const auto& [id, mode] : settings.modes) {
        if (!mode.enabled || !mode.hotkey) continue;
        const std::string target(mode_id_text(id));
        register_one(
            app, *mode.hotkey, {target, "mode " + target},
            [&app, id = id] { on_mode_hotkey(app, id); }, held, failures);
    }
    for (const OwnMode& own : settings.own_modes) {
        if (!own.enabled || !own.hotkey) continue;
        register_one(
            app, *own.hotkey, {"own:" + own.id, "own mode " + own.id},
            [&app, ref = ModeRef::own(own.id)] { on_mode_hotkey(app, ref); }, held, failures);
    }
    return failures;
}

namespace {

using namespace std::chrono_literals;
// Time for the window manager to hand the focus over before the copy.
constexpr auto kFocusSettle = 150ms;

// The window the user was in, unless it is one of ours (the result window,
// say): a paste goes back there. Returns the window now recorded.
std::optional<WindowHandle> record_foreign_window(App& app) {
    note_focus_origin(app);
    const auto foreground = app.platform.focus.foreground();
    if (foreground && foreground->ours) return app.state->foreign_window.get();
    const auto window = foreground ? std::optional<WindowHandle>(foreground->window) : std::nullopt;
    app.state->foreign_window.set(window);
    return window;
}

// Without the views' engine no answer could be shown: nothing is copied and
// nothing is sent (start-up has said why).
bool views_can_show(App& app) {
    return app.platform.shell.start_views().ok();
}

// The capture a menu opens with, on a press worker.
void capture_for_menu(App& app, bool ask = false) {
    const CaptureResult captured = capture_selection(capture_io(app));
    const auto* text = std::get_if<capture::Text>(&captured);
    app.state->set_menu_selection(text ? std::optional<std::string>(text->text) : std::nullopt);
    // A copied image the menu's pick runs on; one that cannot be read is as
    // nothing selected, which the pick reports.
    if (const auto* image = std::get_if<capture::Image>(&captured))
        if (auto prepared = prepare_image_file(image->png))
            app.state->set_menu_picture(
                {std::make_shared<const EncodedImage>(std::move(*prepared)), true});
    app.platform.loop.post([&app, ask] {
        app.state->menu_for_ask = ask;
        open_menu(app.platform.shell, ask);
    });
}

}  // namespace

void on_menu_hotkey(App& app) {
    if (!app.state || app.state->paused || !views_can_show(app)) return;
    // The menu's runs go to the same server: its connection is made while
    // the keys are held and an entry is chosen.
    warm_connection(app);
    app.platform.shell.wake_views();
    (void)record_foreign_window(app);
    // The run in progress goes on: the user may still pick nothing.
    app.platform.workers.spawn([&app] { capture_for_menu(app); });
}

void on_ask_hotkey(App& app) {
    if (!app.state || app.state->paused || !views_can_show(app)) return;
    warm_connection(app);
    app.platform.shell.wake_views();
    (void)record_foreign_window(app);
    app.platform.workers.spawn([&app] { capture_for_menu(app, true); });
}

void on_tray_menu(App& app) {
    if (!app.state || app.state->paused || !views_can_show(app)) return;
    const auto foreground = app.platform.focus.foreground();
    if (!foreground || !foreground->ours) {
        on_menu_hotkey(app);
        return;
    }
    warm_connection(app);
    const auto target = app.state->foreign_window.get();
    // The menu comes over the user's program, not over our own window.
    if (target) app.state->focus_origin.set(target);
    app.platform.workers.spawn([&app, target] {
        if (target) {
            restore_focus(app.platform.keyboard, app.platform.focus, *target);
            app.platform.clock.sleep_for(kFocusSettle);
        }
        capture_for_menu(app);
    });
}

void on_mode_hotkey(App& app, const ModeRef& mode) {
    if (!app.state || app.state->paused || !views_can_show(app)) return;
    if (region_takes_mode_hotkey(app, mode)) return;
    // A request from the command line may name an own mode that is not there.
    if (!find_mode(app.state->settings(), mode)) return;
    // First of all, as it takes the longest: the key wait and the copy
    // hide the round trips of a new connection.
    warm_connection(app);
    app.platform.shell.wake_views();
    // The press's own window: a later press elsewhere does not move this run's paste.
    const auto target = record_foreign_window(app);
    // A streaming answer stops the moment another hotkey is pressed.
    (void)begin_run(*app.state);
    app.platform.workers.spawn([&app, mode, target] {
        run_captured(app, mode, capture_selection(capture_io(app)), target);
    });
}

std::string describe_failures(const std::vector<HotkeyFailure>& failures) {
    const auto quoted = [](const std::string& s) {
        return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    std::string out = "[";
    for (std::size_t i = 0; i < failures.size(); ++i) {
        if (i) out += ", ";
        out += "(" + quoted(failures[i].hotkey) + ", " + quoted(failures[i].message) + ")";
    }
    return out + "]";
}

}  // namespace pelkora
