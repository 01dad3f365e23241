#include "cli/input.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "settings/settings_json.hpp"
#include "util/text.hpp"

namespace pelkora::cli {

Result<std::string> read_all(int fd) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::string("nepavyko perskaityti įvesties: ") + std::strerror(errno));
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

Settings read_settings_untouched(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return default_settings();
    auto text = read_all(fd);
    ::close(fd);
    if (!text || !is_valid_utf8(*text)) return default_settings();
    auto settings = read_settings_json(*text);
    if (!settings) return default_settings();
    fill_missing_modes(*settings);
    return std::move(*settings);
}

}  // namespace pelkora::cli
