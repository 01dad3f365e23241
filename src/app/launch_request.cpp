/*
 * Carries a later launch's request to the handler a hotkey press or relaunch would use: a line is
 * parsed first and dropped when it holds no request, then the action picks the call.
 */
#include "app/launch_request.hpp"

#include "app/hotkeys.hpp"
#include "app/region.hpp"
#include "app/setup.hpp"

namespace pelkora {

void on_launch_request(App& app, const Launch& launch) {
    switch (launch.action) {
        case LaunchAction::run:
            on_second_launch(app);
            return;
        case LaunchAction::menu:
            on_menu_hotkey(app);
            return;
        case LaunchAction::ask:
            on_ask_hotkey(app);
            return;
        case LaunchAction::region:
            on_region_hotkey(app);
            return;
        case LaunchAction::mode:
            on_mode_hotkey(app, launch.mode);
            return;
        // Named instead of left to a default, so a compiler that checks switches can point out an
        // action added later.
        case LaunchAction::help:
        case LaunchAction::version:
            return;
    }
}

void on_launch_request_line(App& app, std::string_view line) {
    if (const auto launch = read_launch_request(line)) on_launch_request(app, *launch);
}

}  // namespace pelkora
