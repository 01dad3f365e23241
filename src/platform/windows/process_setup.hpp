#pragma once
// What the Windows program sets up for itself before any window exists.

#include <filesystem>

#include "util/result.hpp"

namespace pelkora::win {

// Per-monitor DPI awareness (every coordinate the shell handles is physical)
// and a single-threaded COM apartment on this thread, as the web views need.
Result<void> prepare_ui_process();

// A GUI program has no console: write --help and --version to the one the
// user started it from, if any.
void attach_parent_console();

// Where the web views keep their own data: the local (not roaming) folder.
Result<std::filesystem::path> web_view_data_folder();

}  // namespace pelkora::win
