#include "app/hotkeys.hpp"

#include <nlohmann/json.hpp>

#include "app/hotkey_text.hpp"
#include "app/windows.hpp"

namespace pelkora {

namespace {

void register_one(App& app, const std::string& text, std::function<void()> action,
                  std::vector<HotkeyFailure>& failures) {
    const auto hotkey = parse_hotkey(text);
    if (!hotkey) {
        failures.push_back({text, hotkey.error().message});
        return;
    }
    if (auto r = app.platform.hotkeys.register_hotkey(*hotkey, std::move(action)); !r)
        failures.push_back({text, r.error().message});
}

}  // namespace

std::vector<HotkeyFailure> register_hotkeys(App& app) {
    (void)app.platform.hotkeys.unregister_all();
    if (!app.state || app.state->paused) return {};
    const Settings settings = app.state->settings();

    std::vector<HotkeyFailure> failures;
    register_one(app, settings.menu_hotkey, [&app] { on_menu_hotkey(app); }, failures);
    for (const auto& [id, mode] : settings.modes) {
        if (!mode.enabled || !mode.hotkey) continue;
        register_one(app, *mode.hotkey, [&app, id = id] { on_mode_hotkey(app, id); }, failures);
    }
    return failures;
}

void on_menu_hotkey(App& app) {
    if (!app.state || app.state->paused) return;
    // Capturing the selection arrives with selection capture; until then the
    // menu opens with nothing captured.
    app.state->set_menu_selection(std::nullopt);
    open_menu(app.platform.shell);
}

void on_mode_hotkey(App& app, ModeId) {
    if (!app.state || app.state->paused) return;
    // Runs arrive with selection capture and the run lifecycle.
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
