#pragma once
// One HTTP exchange on its own multi handle, taken from the transport's pool
// at the first wait. Not thread-safe: one thread
// waits on it at a time; only the cancel signal's wake-up comes from another.

#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gemini/curl/curl_shared.hpp"
#include "gemini/http_transport.hpp"

namespace pelkora {

class CurlExchange final : public HttpExchange {
public:
    enum class Kind {
        request,
        // Makes the connection and ends before the request: see
        // CurlTransport::warm().
        warm_up,
    };
    CurlExchange(CurlTransport::Shared& shared, HttpRequest request, Kind kind = Kind::request);
    ~CurlExchange() override;
    CurlExchange(const CurlExchange&) = delete;
    CurlExchange& operator=(const CurlExchange&) = delete;

    HeadWait wait_head(Deadline deadline, const CancelSignal* cancel) override;
    ChunkWait next_chunk(Deadline deadline, const CancelSignal* cancel) override;

    // A warm-up's whole life: until the connection is ready (the transfer
    // then ends refused), has failed, or the deadline passed.
    bool connect(Deadline deadline);

private:
    bool set_up();
    // The options only some transports or kinds of exchange set.
    bool set_up_connection();
    // Takes a multi handle and adds the transfer to it, at the first wait:
    // it may have to wait for a warm-up to the same server.
    bool attach(Deadline deadline, const CancelSignal* cancel);
    // Lets curl do all the work it can now; false on a multi-level error.
    bool perform();
    // Sleeps until a socket is ready, curl's own timer, the deadline or a
    // wake-up from the cancel signal.
    void sleep(Deadline deadline);
    HttpFailure failure() const;

    // Warm-ups: their sockets are noted, and the connected one parked.
    static curl_socket_t open_warm_socket(void* self, curlsocktype purpose, curl_sockaddr* address);
    static int close_warm_socket(void* shared, curl_socket_t fd);
    // Requests: a parked socket to the same address is taken, already connected.
    static curl_socket_t open_socket(void* self, curlsocktype purpose, curl_sockaddr* address);
    static int set_socket_options(void* self, curl_socket_t fd, curlsocktype purpose);

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* self);

    CurlTransport::Shared& shared_;
    HttpRequest request_;
    Kind kind_;
    std::string origin_;
    std::string warm_origin_;            // a warm-up's: the origin it connects for
    std::vector<curl_socket_t> handed_;  // parked sockets libcurl took from us
    bool ready_ = false;                 // set up, and to be added at the first wait
    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
    bool added_ = false;
    std::string setup_error_;

    bool head_done_ = false;
    std::uint16_t status_ = 0;
    std::string queue_;  // body bytes not yet handed out
    bool paused_ = false;
    bool finished_ = false;
    CURLcode result_ = CURLE_OK;
    char error_text_[CURL_ERROR_SIZE] = {};
};

}  // namespace pelkora
