#pragma once
// One HTTP exchange on its own multi handle, taken from the transport's pool
// at the first wait. Not thread-safe: one thread
// waits on it at a time; only the cancel signal's wake-up comes from another.

#include <curl/curl.h>

#include <cstdint>
#include <string>

#include "gemini/curl/curl_shared.hpp"
#include "gemini/http_transport.hpp"

namespace pelkora {

class CurlExchange final : public HttpExchange {
public:
    enum class Kind {
        request,
        // Makes the connection, TLS handshake included, and ends before a
        // byte of any request, leaving the connection in its multi handle's
        // cache. libcurl has no way to ask for that, and the pre-request
        // callback does not do: refusing there counts as an abort, and
        // libcurl closes a connection whose transfer was aborted. So the
        // warm-up is a request libcurl refuses to write: a POST of unknown
        // length in HTTP/1.0, which would need a chunked body HTTP/1.0 does
        // not have. libcurl finds that out after the connection is made,
        // ends the transfer with CURLE_UPLOAD_FAILED and, as for any
        // failure that is not an abort, keeps the connection for the next
        // transfer. (Without ALPN, so that the server is not told
        // "HTTP/1.0" and speaks HTTP/1.1, as TLS without ALPN means.)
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

    // A warm-up's body, never asked for: libcurl refuses the request first.
    static std::size_t read_nothing(char* data, std::size_t size, std::size_t count, void* self);

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* self);

    CurlTransport::Shared& shared_;
    HttpRequest request_;
    Kind kind_;
    std::string origin_;
    curl_socket_t warmed_ = CURL_SOCKET_BAD;  // a warm-up's connection, left in the cache
    bool ready_ = false;                      // set up, and to be added at the first wait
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
