#pragma once
// A later launch's request, answered in the running copy exactly as the
// settings' relaunch, the menu hotkey or a mode's hotkey would be.

#include <string_view>

#include "app/app_state.hpp"
#include "app/launch_args.hpp"

namespace pelkora {

// On the event-loop thread. Help and version never reach a running copy.
void on_launch_request(App& app, const Launch& launch);

// The request as the channel carried it; a line that is no request (garbled,
// or sent by some other local program) does nothing.
void on_launch_request_line(App& app, std::string_view line);

}  // namespace pelkora
