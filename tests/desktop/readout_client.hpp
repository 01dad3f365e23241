#pragma once
// One question to a test build's page read-out socket ($PELKORA_TEST_READOUT):
// a script to evaluate in the page of a named window. The reply line, or
// empty when the program does not answer.

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

namespace pelkora::test {

inline std::string ask_readout(const std::string& socket_path, const std::string& label,
                               const std::string& script) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return "";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket_path.size() >= sizeof address.sun_path) {
        ::close(fd);
        return "";
    }
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string line =
            nlohmann::json{{"window", label}, {"script", script}}.dump() + "\n";
        if (::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
            char buffer[4096];
            while (reply.find('\n') == std::string::npos) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                reply.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    ::close(fd);
    return reply.find('\n') == std::string::npos ? "" : reply;
}

}  // namespace pelkora::test
