#include "app/region.hpp"

#include <array>
#include <chrono>
#include <iostream>
#include <string_view>
#include <utility>
#include <vector>

#include "app/picture_runs.hpp"
#include "app/warm_up.hpp"
#include "app/windows.hpp"
#include "modes/own_modes.hpp"
#include "values/hotkey_text.hpp"

namespace pelkora {

namespace {

using namespace std::chrono_literals;

// Time for the window manager (and a compositor's fade) to take our hidden
// windows off the screen before its pixels are read.
constexpr auto kHideSettle = 150ms;

// Every window of ours that can be on the screen; the popups are left hidden
// after a pick, the others come back.
constexpr std::array<std::string_view, 5> kOurWindows = {
    window::result, window::menu, window::settings, window::onboarding, window::history,
};

bool comes_back(std::string_view label) {
    return label != window::menu && label != window::result;
}

// The enabled modes' hotkeys, in the order register_hotkeys takes them, with
// the mode each runs. One the file holds twice stays with its first holder.
struct ModeKeys {
    std::vector<Hotkey> hotkeys;
    std::vector<ModeRef> modes;
};

ModeKeys mode_keys(const Settings& settings) {
    ModeKeys out;
    const auto add = [&out](const std::optional<std::string>& text, ModeRef mode) {
        if (!text) return;
        const auto hotkey = parse_hotkey(*text);
        if (!hotkey) return;
        for (const Hotkey& held : out.hotkeys)
            if (held == *hotkey) return;
        out.hotkeys.push_back(*hotkey);
        out.modes.push_back(std::move(mode));
    };
    for (const auto& [id, mode] : settings.modes)
        if (mode.enabled) add(mode.hotkey, id);
    for (const OwnMode& own : settings.own_modes)
        if (own.enabled) add(own.hotkey, ModeRef::own(own.id));
    return out;
}

}  // namespace

void mark_region(App& app, RegionTaken taken) {
    if (!app.state || app.state->paused || app.state->picking_region) return;
    if (!app.platform.shell.start_views().ok()) return;
    // The picture's run goes to the same server: its connection is made
    // while the user marks.
    warm_connection(app);
    WindowShell& shell = app.platform.shell;
    std::vector<std::string_view> hidden;
    for (const std::string_view label : kOurWindows) {
        if (!shell.exists(label)) continue;
        const auto visible = shell.is_visible(label);
        if (!visible || !*visible) continue;
        (void)shell.hide(label);
        hidden.push_back(label);
    }
    ModeKeys keys = mode_keys(app.state->settings());
    app.state->picking_region = true;
    app.state->region_modes = keys.modes;
    // The menu's pages load beside the marking.
    shell.wake_views();
    app.platform.workers.spawn([&app, keys = std::move(keys), hidden = std::move(hidden),
                                taken = std::move(taken)] {
        if (!hidden.empty()) app.platform.clock.sleep_for(kHideSettle);
        auto outcome = app.platform.region.pick(keys.hotkeys);
        app.platform.loop.post([&app, keys, hidden, taken, outcome = std::move(outcome)]() mutable {
            app.state->picking_region = false;
            app.state->region_modes.clear();
            for (const std::string_view label : hidden)
                if (comes_back(label)) (void)app.platform.shell.show(label);
            if (!outcome) {
                std::cerr << "pelkora: " << outcome.error().message << std::endl;
                return;
            }
            auto* picked = std::get_if<RegionPicked>(&*outcome);
            if (!picked || picked->picture.width <= 0 || picked->picture.height <= 0) return;
            std::optional<ModeRef> mode;
            if (picked->hotkey && *picked->hotkey < keys.modes.size())
                mode = keys.modes[*picked->hotkey];
            taken(app, std::move(mode), std::move(picked->picture));
        });
    });
}

bool region_takes_mode_hotkey(App& app, const ModeRef& mode) {
    if (!app.state || !app.state->picking_region) return false;
    const auto& modes = app.state->region_modes;
    for (std::size_t i = 0; i < modes.size(); ++i)
        if (modes[i] == mode) {
            app.platform.region.press_hotkey(i);
            break;
        }
    // A mode's hotkey never starts a text run over the marking.
    return true;
}

void on_region_hotkey(App& app) {
    mark_region(app, [](App& app, std::optional<ModeRef> mode, Picture picture) {
        if (mode)
            run_picture(app, *mode, std::move(picture));
        else
            open_menu_for_picture(app, std::move(picture));
    });
}

}  // namespace pelkora
