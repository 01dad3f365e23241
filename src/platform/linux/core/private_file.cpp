/*
 * Creates an empty file that only its owner can read and write, making missing parent directories
 * first. A file that already exists counts as success and keeps its content and mode.
 */
#include "history/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace pelkora {

namespace {

std::string os_error(const char* what, const std::filesystem::path& path, int err) {
    return std::string(what) + " " + path.string() + ": " +
           std::error_code(err, std::system_category()).message();
}

// Each missing directory made 0700, from the top down.
Result<void> make_directories(const std::filesystem::path& dir) {
    if (dir.empty()) return {};
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return {};
    // The recursion stops at an existing directory or an empty path: for a missing a/b it makes a,
    // then b.
    if (auto r = make_directories(dir.parent_path()); !r) return r;
    // EEXIST is fine, as another process may create the directory after the stat.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(os_error("cannot create directory", dir, errno));
    return {};
}

}  // namespace

Result<void> create_private_file(const std::filesystem::path& path) {
    if (auto r = make_directories(path.parent_path()); !r) return r;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return {};
        return fail(os_error("cannot create", path, errno));
    }
    ::close(fd);
    return {};
}

}  // namespace pelkora
