#pragma once
// What all curl exchanges of one transport share: the global init, one share
// handle (DNS cache, TLS sessions) and a pool of idle multi handles.
//
// Connections are not put in the share handle: libcurl does not support
// sharing them between concurrent threads. A multi handle keeps its own
// connection cache instead, and returning it to the pool after an exchange
// lets the next exchange reuse that connection. Each idle multi handle
// remembers the server it last spoke to, so an exchange takes the one that
// may hold a connection there.
//
// A warm-up cannot leave a connection in a multi handle's cache: libcurl
// closes one whose transfer was refused before its request (the pre-request
// callback) and never lends a connect-only one to another transfer. So a
// warm-up connects over TCP only, its socket is parked here instead of being
// closed, and the next exchange whose connection goes to the same address
// is handed that socket, already connected, and does the TLS handshake on
// it. (libcurl 7.88 still calls connect() on a socket it is told is
// connected; Linux answers the first such call after a finished
// non-blocking connect with success, and nothing else calls it meanwhile.)

#include <curl/curl.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gemini/curl/curl_transport.hpp"

namespace pelkora {

struct CurlTransport::Shared {
    explicit Shared(Options options);
    ~Shared();
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    // A multi handle for an exchange with `origin` (see origin_of()):
    // preferably one that last spoke there. While a warm-up for the origin
    // is under way it waits for that first, until the deadline or the
    // signal. nullptr when libcurl could not be set up; the exchange then
    // fails.
    CURLM* take_multi(const std::string& origin, Deadline deadline, const CancelSignal* cancel);
    // `kept`: the socket of the connection the exchange left in the
    // multi handle's cache, or CURL_SOCKET_BAD.
    void give_back_multi(CURLM* multi, std::string origin, curl_socket_t kept);

    // Whether a connection to the origin is kept that the server has not
    // closed: an idle multi handle's, or a parked one.
    bool keeps_live(const std::string& origin);

    // The warm-ups' sockets: each one opened is noted; the one that
    // connected is marked to be kept, and parked instead of closed when
    // libcurl lets go of it.
    void note_warm_socket(curl_socket_t fd, const curl_sockaddr& address, std::string origin);
    void keep_warm_socket(curl_socket_t fd);
    void close_warm_socket(curl_socket_t fd);
    // A parked socket connected to this address whose far end is still
    // open; CURL_SOCKET_BAD when there is none.
    curl_socket_t take_parked(const curl_sockaddr& address);

    // False when a warm-up for the origin is under way already.
    bool begin_warming(const std::string& origin);
    void end_warming(const std::string& origin);

    // Closes the idle multi handles, their connections with them, and the
    // parked sockets.
    void close_idle();

    const Options options;
    bool global_ok = false;
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

private:
    struct Idle {
        CURLM* multi = nullptr;
        std::string origin;
        curl_socket_t kept = CURL_SOCKET_BAD;
        std::chrono::steady_clock::time_point since;
    };
    struct Socket {
        curl_socket_t fd = CURL_SOCKET_BAD;
        sockaddr_storage address{};
        socklen_t length = 0;
        std::string origin;
        bool keep = false;  // a warm-up's: connected
        std::chrono::steady_clock::time_point since;
    };
    static constexpr std::size_t max_idle = 4;

    bool warming(const std::string& origin) const;
    // With the pool's lock held; false when no thread could be started.
    bool start_reaper();
    // The reaper: closes what has been idle for options.keep_idle (a parked
    // socket: options.keep_unused). It wakes
    // only when something is due, and sleeps without end while the pool is
    // empty, so an idle program is never woken by it.
    void reap();

    std::mutex pool_mutex_;
    std::condition_variable changed_;   // the pool, the warm-ups or stopping
    std::vector<Idle> idle_;            // the newest last
    std::vector<Socket> warm_sockets_;  // opened by warm-ups, still libcurl's
    std::vector<Socket> parked_;
    std::vector<std::string> warming_;
    bool stopping_ = false;
    std::thread reaper_;  // started with the first idle multi handle
};

// "scheme://host:port" of a URL, the port filled in; empty when the URL
// cannot be read.
std::string origin_of(const std::string& url);

// Nothing to read and no hang-up: the far end has not closed it.
bool socket_is_quiet(curl_socket_t fd);

}  // namespace pelkora
