#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "settings/settings.hpp"
#include "util/result.hpp"

namespace pelkora {

// Never fails: unreadable file gives the defaults; an unparsable one is set
// aside as settings.json.bad and gives the defaults. A damaged own mode is
// left out, the others and every other setting kept, the file copied to
// settings.json.bad, and the reasons given in set_aside.
Settings load_settings(const std::filesystem::path& path,
                       std::vector<std::string>* set_aside = nullptr);

// The same reading, but strictly read-only: a damaged file gives the defaults
// and stays exactly where and as it is. For readers other than the program's
// own start-up.
Settings peek_settings(const std::filesystem::path& path);

// Atomic and durable: writes settings.json.tmp, flushes it to disk, renames it
// over the target and flushes the directory.
Result<void> write_settings(const std::filesystem::path& path, const Settings& settings);

}  // namespace pelkora
