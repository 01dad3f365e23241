#pragma once
// The views' commands on the kept answers. Each waits for the history's
// worker, so none runs on the event loop but history_status.

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "util/result.hpp"

namespace pelkora {

// {"state": "on" | "off" | "newer" | "unavailable", "set_aside": a path or null}
nlohmann::ordered_json history_status(const AppState& state);

// The settings' three history keys, always, whatever the file holds.
void add_history_settings(nlohmann::ordered_json& settings_json, const HistorySettings& history);

Result<void> clear_history(AppState& state);
Result<nlohmann::ordered_json> list_history(AppState& state, const std::string& search,
                                            std::size_t limit);
Result<nlohmann::ordered_json> history_entry_json(AppState& state, std::int64_t id);
Result<void> remove_history_entry(AppState& state, std::int64_t id);
// Shows the entry in the result window; false when there is no such entry.
Result<bool> open_history_entry(App& app, std::int64_t id);

}  // namespace pelkora
