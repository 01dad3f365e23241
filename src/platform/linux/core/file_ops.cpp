#include "settings/file_ops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/linux/unique_fd.hpp"

namespace pelkora {

namespace {

namespace fs = std::filesystem;

std::string os_error(std::string_view what, const fs::path& path, int err) {
    return std::string(what) + " " + path.string() + ": " +
           std::error_code(err, std::system_category()).message();
}

}  // namespace

std::optional<std::string> read_whole_file(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;  // a directory lands here too (EISDIR)
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

namespace {

Result<void> write_all(int fd, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(os_error("cannot write", path, errno));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Makes the rename itself survive a power loss.
Result<void> sync_directory(const fs::path& dir) {
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return fail(os_error("cannot open directory", dir, errno));
    // Some file systems cannot sync a directory at all; nothing more to do there.
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP)
        return fail(os_error("cannot sync directory", dir, errno));
    return {};
}

// Writes the temporary file completely and flushes it to disk; on failure the
// partial file is removed so that it is never mistaken for anything.
Result<void> write_temp(const fs::path& tmp, std::string_view bytes) {
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) return fail(os_error("cannot create", tmp, errno));
    Result<void> result = write_all(fd.get(), bytes, tmp);
    if (result && ::fsync(fd.get()) != 0) result = fail(os_error("cannot sync", tmp, errno));
    if (fd.close() != 0 && result && errno != EINTR)
        result = fail(os_error("cannot close", tmp, errno));
    if (!result) ::unlink(tmp.c_str());
    return result;
}

}  // namespace

Result<void, WriteError> replace_file_durably(const fs::path& path, const fs::path& tmp,
                                              std::string_view bytes) {
    if (auto r = write_temp(tmp, bytes); !r) return fail(WriteError(std::move(r).error()));
    if (::rename(tmp.c_str(), path.c_str()) != 0)
        return fail(WriteError(Error{os_error("cannot replace", path, errno)}));
    const fs::path parent = path.parent_path();
    if (auto r = sync_directory(parent.empty() ? fs::path(".") : parent); !r)
        return fail(WriteError(std::move(r).error(), true));
    return {};
}

}  // namespace pelkora
