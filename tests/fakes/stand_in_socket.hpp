#pragma once
// The few socket calls the Gemini stand-in makes: POSIX sockets on Linux
// (stand_in_socket_posix.cpp), Winsock on Windows (stand_in_socket_win.cpp).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelkora::test::net {

using Socket = std::intptr_t;
constexpr Socket no_socket = -1;

// Lets another thread wake every wait of the server: ends[1] is written,
// ends[0] polled. Throws std::runtime_error when it cannot be made.
void open_stop(Socket (&ends)[2]);
void signal_stop(Socket writer);
void close_stop(Socket (&ends)[2]);

// A non-blocking socket listening on a loopback address (127.0.0.1 unless
// given; host byte order) at a free port. Throws std::runtime_error on failure.
inline constexpr std::uint32_t loopback_address = 0x7F000001;
Socket listen_loopback(std::uint16_t& port, std::uint32_t address = loopback_address);
// The next waiting client, non-blocking with Nagle's delay off; no_socket
// when there is none.
Socket accept_client(Socket listener);
void close_socket(Socket s);
// Closes with a reset (RST) instead of an orderly end.
void reset_socket(Socket s);

enum class Io {
    done,    // `count` bytes moved (at least one)
    again,   // nothing now: wait and retry
    closed,  // the peer is gone or the socket failed
};
Io receive_some(Socket s, char* data, std::size_t size, std::size_t& count);
Io send_some(Socket s, const char* data, std::size_t size, std::size_t& count);

enum class Interest {
    read,
    write,
    hangup,  // only the peer closing its end (incoming bytes do not count)
};
enum class Polled {
    ready,
    stopped,  // the stop end fired, or polling failed
    gone,     // the peer hung up or the socket failed (write and hangup only)
    timeout,
    interrupted,  // nothing to report: poll again
};
// Waits for the stop end or for `s`; timeout_ms < 0 waits without end.
Polled poll_pair(Socket stop, Socket s, Interest interest, int timeout_ms);
// Waits without end for the stop end or for any of `sockets` to be readable
// (a hang-up counts); `readable` says which. Returns ready, stopped or
// interrupted.
Polled poll_readable(Socket stop, const std::vector<Socket>& sockets, std::vector<bool>& readable);

}  // namespace pelkora::test::net
