#include "history/private_file.hpp"

#include <fstream>
#include <system_error>

namespace pelkora {

// %LOCALAPPDATA% is the user's own: its rights let in the user, SYSTEM and the
// administrators only, and every folder and file made in it inherits them.
// SQLite makes the -wal and -shm files beside it the same way, so rights of
// the file's own would guard it no better than its log.
Result<void> create_private_file(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec)
        return fail("cannot create directory " + path.parent_path().string() + ": " + ec.message());
    if (std::filesystem::exists(path, ec)) return {};
    std::ofstream file(path, std::ios::binary | std::ios::app);
    if (!file) return fail("cannot create " + path.string());
    return {};
}

}  // namespace pelkora
