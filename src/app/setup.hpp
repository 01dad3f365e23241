#pragma once
// Start-up: everything the program builds before the event loop runs.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <span>

#include "app/app_state.hpp"
#include "util/result.hpp"

namespace pelkora {

struct SetupInputs {
    std::function<Result<std::filesystem::path>()> config_dir;
    std::function<Result<std::shared_ptr<GeminiClient>>()> make_client;
    std::span<const std::uint8_t> tray_icon_png;
    std::ostream& diagnostics;  // standard error in the program
    // The history's files; none keeps no history (a program without a
    // store, most tests).
    std::function<std::unique_ptr<HistoryFiles>()> history_files = {};
};

// The start-up hook, on the event-loop thread. An error aborts start-up.
Result<void> setup_app(App& app, const SetupInputs& in);

// A later launch of the program asked the running one to come forward.
void on_second_launch(App& app);

}  // namespace pelkora
