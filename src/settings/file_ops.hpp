#pragma once
// The settings file's two disk operations, one implementation per system.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace pelkora {

// The whole file; nothing when it cannot be read (missing, a directory, ...).
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Replaces path with bytes so that a crash or power loss leaves either the old
// file or the new one: a flushed temporary file `tmp`, renamed over path. A
// temporary file that could not be written completely is removed.
Result<void> replace_file_durably(const std::filesystem::path& path,
                                  const std::filesystem::path& tmp, std::string_view bytes);

}  // namespace pelkora
