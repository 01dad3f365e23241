#include "history/private_file.hpp"

#include <fstream>
#include <system_error>

namespace pelkora {

// %LOCALAPPDATA% is the user's own: a file made in it inherits that folder's
// rights, which let no other user in.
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
