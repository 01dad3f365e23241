#pragma once
// HttpTransport over WinHTTP in asynchronous mode. One session handle serves
// every exchange (its connection pool, the system proxy); the deadlines and
// the cancel signal are watched by the thread waiting on an exchange, which
// never enters a WinHTTP call itself.
//
// Thread-safe: several exchanges may run at once on different threads. The
// transport must outlive every exchange it started.

#include <cstddef>
#include <memory>
#include <string>

#include "gemini/http_transport.hpp"

namespace pelkora {

class WinHttpTransport final : public HttpTransport {
public:
    WinHttpTransport();
    ~WinHttpTransport() override;
    WinHttpTransport(const WinHttpTransport&) = delete;
    WinHttpTransport& operator=(const WinHttpTransport&) = delete;

    std::unique_ptr<HttpExchange> start(HttpRequest request) override;

    // The most body bytes one chunk hands over; the rest waits in WinHTTP
    // and the socket, so memory stays bounded whatever the body size.
    static constexpr std::size_t chunk_limit = 64 * 1024;

private:
    void* session_ = nullptr;  // HINTERNET; null when WinHTTP could not be opened
    std::string open_error_;
};

}  // namespace pelkora
