#pragma once
// The history file's one system call of its own, one implementation per
// system: the file is made before SQLite opens it, so that it is the user's
// alone from its first byte (SQLite gives its companion files the same rights).

#include <filesystem>

#include "util/result.hpp"

namespace pelkora {

// Creates an empty file that only its owner may read and write, and the
// directories above it (only the owner's, where this makes them). A file
// that already exists is left as it is.
Result<void> create_private_file(const std::filesystem::path& path);

}  // namespace pelkora
