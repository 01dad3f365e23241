#pragma once
// Where the program keeps its per-user files.

#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace pelkora {

// The application identifier: the configuration folder, the single-instance
// guard and the autostart entry are keyed on it.
inline constexpr std::string_view APP_ID = "lt.pelkora.Pelkora";

// The per-user application configuration directory (not created here).
Result<std::filesystem::path> config_dir();

// That directory joined with "settings.json".
inline std::filesystem::path settings_path(const std::filesystem::path& dir) {
    return dir / "settings.json";
}

// The per-user directory for the program's own data, the kept answers
// (not created here).
Result<std::filesystem::path> data_dir();

// That directory joined with the history's file name.
inline std::filesystem::path history_path(const std::filesystem::path& dir) {
    return dir / "history.sqlite3";
}

}  // namespace pelkora
