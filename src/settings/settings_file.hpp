#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "settings/file_ops.hpp"
#include "settings/settings.hpp"
#include "util/result.hpp"

namespace pelkora {

// Never fails: unreadable file gives the defaults; one that holds no settings
// record (not JSON, not an object) is set aside as settings.json.bad (or, when
// that is taken, settings.json.bad.1, .2, …) and gives the defaults. Anything
// else in the file is read as far as it goes: what this version cannot read
// takes its default and is kept for the file, and notes get one line for each
// such part and for a set-aside.
Settings load_settings(const std::filesystem::path& path,
                       std::vector<std::string>* notes = nullptr);

// The same reading, but strictly read-only: a damaged file gives the defaults
// and stays exactly where and as it is. For readers other than the program's
// own start-up.
Settings peek_settings(const std::filesystem::path& path);

// Atomic and durable: writes settings.json.tmp, flushes it to disk, renames it
// over the target and flushes the directory.
Result<void, WriteError> write_settings(const std::filesystem::path& path,
                                        const Settings& settings);

}  // namespace pelkora
