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

// A failed replacement. Most fail before the file is touched; a failure after
// the rename (the folder's flush) leaves the new bytes in place, only not
// known to survive a power loss.
struct WriteError {
    WriteError() = default;
    WriteError(Error e, bool in_place = false)
        : message(std::move(e.message)), replaced(in_place) {}
    std::string message;
    bool replaced = false;
};

// Replaces path with bytes so that a crash or power loss leaves either the old
// file or the new one: a flushed temporary file `tmp`, renamed over path. A
// temporary file that could not be written completely is removed.
Result<void, WriteError> replace_file_durably(const std::filesystem::path& path,
                                              const std::filesystem::path& tmp,
                                              std::string_view bytes);

}  // namespace pelkora
