#pragma once
// What the terminal front end reads: standard input and the settings file.

#include <filesystem>
#include <string>

#include "settings/settings.hpp"
#include "util/result.hpp"

namespace pelkora::cli {

// Every byte of the descriptor until its end.
Result<std::string> read_all(int fd);

// The settings by the file's rules, but strictly read-only: an unreadable or
// damaged file gives the defaults and stays exactly where and as it is. Only
// the program itself, at its start-up, sets a damaged file aside.
Settings read_settings_untouched(const std::filesystem::path& path);

}  // namespace pelkora::cli
