/*
 * Implements the socket calls on POSIX descriptors and turns return values and errno into the
 * small Io and Polled results. Listeners and accepted clients do not block, so callers poll first,
 * then move bytes, and take `again` as a reason to poll once more. The stop end is a pipe whose
 * byte is not read here, so it stays readable for each thread that polls it.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "fakes/stand_in_socket.hpp"

namespace pelkora::test::net {

namespace {

int fd_of(Socket s) {
    return static_cast<int>(s);
}

void set_nonblocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

void open_stop(Socket (&ends)[2]) {
    // Close-on-exec: the command-line tests spawn children while a stand-in runs.
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("stand-in: pipe failed");
    ends[0] = fds[0];
    ends[1] = fds[1];
}

void signal_stop(Socket writer) {
    const char byte = 'x';
    [[maybe_unused]] auto written = write(fd_of(writer), &byte, 1);
}

void close_stop(Socket (&ends)[2]) {
    close(fd_of(ends[0]));
    close(fd_of(ends[1]));
}

Socket listen_loopback(std::uint16_t& port, std::uint32_t address) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("stand-in: socket failed");
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(address);
    // Port 0 lets the kernel pick a free one; getsockname below reads back which, and ntohs puts
    // it in host order.
    addr.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0)
        throw std::runtime_error("stand-in: cannot listen");
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    set_nonblocking(fd);
    return fd;
}

Socket accept_client(Socket listener) {
    // Both flags are asked for here because on Linux an accepted socket does not inherit
    // O_NONBLOCK from its listener.
    const int fd = accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return no_socket;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void close_socket(Socket s) {
    close(fd_of(s));
}

void reset_socket(Socket s) {
    // Linger switched on with a time of zero makes close drop unsent data and send RST.
    const linger abort{1, 0};
    setsockopt(fd_of(s), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(fd_of(s));
}

Io receive_some(Socket s, char* data, std::size_t size, std::size_t& count) {
    const ssize_t n = recv(fd_of(s), data, size, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return Io::again;
    // Zero means the peer ended its side in an orderly way. `count` is set only with Io::done.
    if (n <= 0) return Io::closed;
    count = static_cast<std::size_t>(n);
    return Io::done;
}

Io send_some(Socket s, const char* data, std::size_t size, std::size_t& count) {
    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which by default
    // ends the whole test process.
    const ssize_t n = send(fd_of(s), data, size, MSG_NOSIGNAL);
    if (n > 0) {
        count = static_cast<std::size_t>(n);
        return Io::done;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return Io::again;
    return Io::closed;
}

Polled poll_pair(Socket stop, Socket s, Interest interest, int timeout_ms) {
    const short events = interest == Interest::read    ? POLLIN
                         : interest == Interest::write ? POLLOUT
                                                       : POLLRDHUP;
    pollfd fds[2] = {{fd_of(stop), POLLIN, 0}, {fd_of(s), events, 0}};
    const int n = poll(fds, 2, timeout_ms);
    if (n < 0) return errno == EINTR ? Polled::interrupted : Polled::stopped;
    if (n == 0) return Polled::timeout;
    // The stop end is looked at first, so it wins when both are ready.
    if (fds[0].revents) return Polled::stopped;
    // For reads a hang-up passes as ready: bytes may still be queued, and receive_some reports the
    // close once they are gone.
    if (interest != Interest::read && (fds[1].revents & (POLLRDHUP | POLLHUP | POLLERR)))
        return Polled::gone;
    return Polled::ready;
}

Polled poll_readable(Socket stop, const std::vector<Socket>& sockets, std::vector<bool>& readable) {
    std::vector<pollfd> fds{{fd_of(stop), POLLIN, 0}};
    for (Socket s : sockets) fds.push_back({fd_of(s), POLLIN, 0});
    const int n = poll(fds.data(), fds.size(), -1);
    if (n < 0) return errno == EINTR ? Polled::interrupted : Polled::stopped;
    if (fds[0].revents) return Polled::stopped;
    readable.assign(sockets.size(), false);
    // Slot 0 is the stop end, so the answer for sockets[0] is in fds[1].
    for (std::size_t i = 0; i < sockets.size(); ++i) readable[i] = fds[i + 1].revents != 0;
    return Polled::ready;
}

}  // namespace pelkora::test::net
