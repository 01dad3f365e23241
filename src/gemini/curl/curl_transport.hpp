#pragma once
// HttpTransport over libcurl. Each exchange owns a multi handle and is driven
// by the thread waiting on it, so no background thread exists and nothing
// wakes the process while idle.
//
// Thread-safe: several exchanges may run at once on different threads. The
// transport must outlive every exchange it started.

#include <cstddef>
#include <memory>

#include "gemini/http_transport.hpp"

namespace pelkora {

class CurlTransport final : public HttpTransport {
public:
    CurlTransport();
    ~CurlTransport() override;
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;

    std::unique_ptr<HttpExchange> start(HttpRequest request) override;

    // Body bytes queued before the transfer is paused until the reader
    // catches up; bounds memory whatever the body size.
    static constexpr std::size_t queue_limit = 256 * 1024;

    struct Shared;  // curl handles shared by all exchanges

private:
    std::unique_ptr<Shared> shared_;
};

}  // namespace pelkora
