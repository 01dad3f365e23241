/*
 * Reads a descriptor to its end into one string, or fails with the system's reason.
 */
#include "cli/input.hpp"

#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace pelkora::cli {

Result<std::string> read_all(int fd) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal arriving before any data is no error; the read is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            return fail(std::string("nepavyko perskaityti įvesties: ") + std::strerror(errno));
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace pelkora::cli
