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
// A warm-up leaves its connection, TLS handshake done, in the cache of the
// multi handle it then returns to the pool, where the next exchange with
// that server takes it: see CurlExchange::Kind::warm_up for how it gets
// there without a byte of a request.

#include <curl/curl.h>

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
    // multi handle's cache, or CURL_SOCKET_BAD; `keep`: how long the pool
    // keeps it.
    void give_back_multi(CURLM* multi, std::string origin, curl_socket_t kept,
                         std::chrono::milliseconds keep);

    // Whether an idle multi handle keeps a connection to the origin that
    // the server has not closed. Those whose connection the server closed
    // are closed here: libcurl 7.88 takes a TLS connection with the
    // server's close_notify unread for a live one, and would lend it to
    // the warm-up, which then readied nothing.
    bool keeps_live(const std::string& origin);

    // False when a warm-up for the origin is under way already.
    bool begin_warming(const std::string& origin);
    void end_warming(const std::string& origin);

    // Closes the idle multi handles, their connections with them.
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
        std::chrono::steady_clock::time_point until;
    };
    static constexpr std::size_t max_idle = 4;

    bool warming(const std::string& origin) const;
    // With the pool's lock held; false when no thread could be started.
    bool start_reaper();
    // The reaper: closes each idle multi handle when its time is up. It
    // wakes only when something is due, and sleeps without end while the pool is
    // empty, so an idle program is never woken by it.
    void reap();

    std::mutex pool_mutex_;
    std::condition_variable changed_;  // the pool, the warm-ups or stopping
    std::vector<Idle> idle_;           // the newest last
    std::vector<std::string> warming_;
    bool stopping_ = false;
    std::thread reaper_;  // started with the first idle multi handle
};

// "scheme://host:port" of a URL, the port filled in; empty when the URL
// cannot be read.
std::string origin_of(const std::string& url);

// Whether the far end has not closed the connection. Over TLS unread bytes
// are no sign of an end (the server's session tickets follow the handshake);
// over plain HTTP an idle connection has nothing to read until the server
// gives up on it.
bool connection_is_open(curl_socket_t fd, bool tls);

}  // namespace pelkora
