#pragma once
// The commands the views call, by name.

#include <memory>

#include "app/app_state.hpp"
#include "platform/window_shell.hpp"

namespace pelkora {

// On the event-loop thread. Main-thread commands settle before returning;
// async ones settle from the task pool.
void handle_command(App& app, CommandCall call, std::unique_ptr<CommandReply> reply);

}  // namespace pelkora
