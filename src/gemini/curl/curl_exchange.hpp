#pragma once
// One HTTP exchange on its own multi handle. Not thread-safe: one thread
// waits on it at a time; only the cancel signal's wake-up comes from another.

#include <curl/curl.h>

#include <cstdint>
#include <string>

#include "gemini/curl/curl_shared.hpp"
#include "gemini/http_transport.hpp"

namespace pelkora {

class CurlExchange final : public HttpExchange {
public:
    CurlExchange(CurlTransport::Shared& shared, HttpRequest request);
    ~CurlExchange() override;
    CurlExchange(const CurlExchange&) = delete;
    CurlExchange& operator=(const CurlExchange&) = delete;

    HeadWait wait_head(Deadline deadline, const CancelSignal* cancel) override;
    ChunkWait next_chunk(Deadline deadline, const CancelSignal* cancel) override;

private:
    bool set_up();
    // Lets curl do all the work it can now; false on a multi-level error.
    bool perform();
    // Sleeps until a socket is ready, curl's own timer, the deadline or a
    // wake-up from the cancel signal.
    void sleep(Deadline deadline);
    HttpFailure failure() const;

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* self);

    CurlTransport::Shared& shared_;
    HttpRequest request_;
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
