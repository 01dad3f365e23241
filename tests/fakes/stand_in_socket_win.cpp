/*
 * Implements the socket calls on Winsock, which needs a start-up in force: open_stop makes it and
 * close_stop gives it back, so the first must run before the other calls and the second after
 * them. Listeners and accepted clients do not block, and WSAGetLastError tells a passing condition
 * from a dead connection. Signalling the stop end sends one byte that stays unread, so it wakes
 * each poller.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <stdexcept>

#include "fakes/stand_in_socket.hpp"

namespace pelkora::test::net {

namespace {

// no_socket is -1, which converts to INVALID_SOCKET, so the two sentinels match in both
// directions.
SOCKET handle_of(Socket s) {
    return static_cast<SOCKET>(s);
}

void set_nonblocking(SOCKET s) {
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
}

// Winsock takes lengths as int. A larger size is cut to INT_MAX, and the caller learns from
// `count` how much really moved.
int clamp_size(std::size_t size) {
    return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

bool is_transient(int error) {
    return error == WSAEWOULDBLOCK || error == WSAEINTR;
}

// Listening on 127.0.0.1 at a free port; INVALID_SOCKET on failure.
SOCKET make_listener(std::uint16_t& port, int backlog, std::uint32_t address = loopback_address) {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return s;
    // The port stays 0 from the zeroed address, so the system picks a free one; getsockname then
    // writes it into addr.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(address);
    int len = sizeof addr;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, backlog) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    port = ntohs(addr.sin_port);
    return s;
}

}  // namespace

// Winsock cannot poll a pipe, so the stop end is one side of a connected
// loopback pair. Each stand-in holds one Winsock start-up of its own.
void open_stop(Socket (&ends)[2]) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        throw std::runtime_error("stand-in: WSAStartup failed");
    std::uint16_t port = 0;
    const SOCKET listener = make_listener(port, 1);
    SOCKET writer = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    SOCKET reader = INVALID_SOCKET;
    if (listener != INVALID_SOCKET && writer != INVALID_SOCKET) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        // One thread can play both sides: connect finishes once the connection is queued at the
        // listener, before accept is called, and accept then takes it out.
        if (connect(writer, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            reader = accept(listener, nullptr, nullptr);
    }
    if (listener != INVALID_SOCKET) closesocket(listener);
    // A failed listener, writer, connect or accept all leave reader invalid and end here. The
    // start-up is undone too, since the caller gets no ends to pass to close_stop.
    if (reader == INVALID_SOCKET) {
        if (writer != INVALID_SOCKET) closesocket(writer);
        WSACleanup();
        throw std::runtime_error("stand-in: no socket pair");
    }
    ends[0] = static_cast<Socket>(reader);
    ends[1] = static_cast<Socket>(writer);
}

void signal_stop(Socket writer) {
    const char byte = 'x';
    send(handle_of(writer), &byte, 1, 0);
}

void close_stop(Socket (&ends)[2]) {
    closesocket(handle_of(ends[0]));
    closesocket(handle_of(ends[1]));
    WSACleanup();
}

Socket listen_loopback(std::uint16_t& port, std::uint32_t address) {
    const SOCKET s = make_listener(port, 16, address);
    if (s == INVALID_SOCKET) throw std::runtime_error("stand-in: cannot listen");
    set_nonblocking(s);
    return static_cast<Socket>(s);
}

Socket accept_client(Socket listener) {
    const SOCKET s = accept(handle_of(listener), nullptr, nullptr);
    // Any failure gives no_socket, not just an empty queue.
    if (s == INVALID_SOCKET) return no_socket;
    set_nonblocking(s);
    BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return static_cast<Socket>(s);
}

void close_socket(Socket s) {
    closesocket(handle_of(s));
}

void reset_socket(Socket s) {
    linger abort{};
    // On with a time of zero: closesocket drops unsent data and resets the connection.
    abort.l_onoff = 1;
    abort.l_linger = 0;
    setsockopt(handle_of(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
               sizeof abort);
    closesocket(handle_of(s));
}

Io receive_some(Socket s, char* data, std::size_t size, std::size_t& count) {
    const int n = recv(handle_of(s), data, clamp_size(size), 0);
    if (n == SOCKET_ERROR && is_transient(WSAGetLastError())) return Io::again;
    // Zero is the peer's orderly close; a negative result here is an error that waiting would not
    // cure.
    if (n <= 0) return Io::closed;
    count = static_cast<std::size_t>(n);
    return Io::done;
}

Io send_some(Socket s, const char* data, std::size_t size, std::size_t& count) {
    const int n = send(handle_of(s), data, clamp_size(size), 0);
    if (n > 0) {
        count = static_cast<std::size_t>(n);
        return Io::done;
    }
    if (n == SOCKET_ERROR && is_transient(WSAGetLastError())) return Io::again;
    return Io::closed;
}

Polled poll_pair(Socket stop, Socket s, Interest interest, int timeout_ms) {
    // No POLLRDHUP here: a hang-up shows as readable, told apart by a peek.
    const short events = interest == Interest::write ? POLLWRNORM : POLLRDNORM;
    WSAPOLLFD fds[2] = {{handle_of(stop), POLLRDNORM, 0}, {handle_of(s), events, 0}};
    const int n = WSAPoll(fds, 2, timeout_ms < 0 ? -1 : timeout_ms);
    if (n == SOCKET_ERROR)
        return WSAGetLastError() == WSAEINTR ? Polled::interrupted : Polled::stopped;
    if (n == 0) return Polled::timeout;
    if (fds[0].revents) return Polled::stopped;
    const short seen = fds[1].revents;
    // Errors and hang-ups count as ready for a read, since the recv that follows reports them as
    // closed.
    if (interest == Interest::read) return Polled::ready;
    if (seen & (POLLERR | POLLHUP | POLLNVAL)) return Polled::gone;
    if (interest == Interest::hangup && (seen & POLLRDNORM)) {
        char byte;
        // Peeking leaves the byte queued. Zero bytes means the peer has closed; one byte means it
        // has sent something, which is not a hang-up.
        const int peeked = recv(handle_of(s), &byte, 1, MSG_PEEK);
        if (peeked == 0 || (peeked == SOCKET_ERROR && !is_transient(WSAGetLastError())))
            return Polled::gone;
        // Bytes the client sent unasked: they stay unread, so do not spin on them.
        Sleep(10);
        return Polled::interrupted;
    }
    return Polled::ready;
}

Polled poll_readable(Socket stop, const std::vector<Socket>& sockets, std::vector<bool>& readable) {
    std::vector<WSAPOLLFD> fds{{handle_of(stop), POLLRDNORM, 0}};
    for (Socket s : sockets) fds.push_back({handle_of(s), POLLRDNORM, 0});
    const int n = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), -1);
    if (n == SOCKET_ERROR)
        return WSAGetLastError() == WSAEINTR ? Polled::interrupted : Polled::stopped;
    if (fds[0].revents) return Polled::stopped;
    // `readable` is left untouched when the wait ends any other way. Its slot i belongs to fds[i +
    // 1], as fds[0] is the stop end.
    readable.assign(sockets.size(), false);
    for (std::size_t i = 0; i < sockets.size(); ++i) readable[i] = fds[i + 1].revents != 0;
    return Polled::ready;
}

}  // namespace pelkora::test::net
