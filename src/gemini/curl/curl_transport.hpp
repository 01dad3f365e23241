#pragma once
// HttpTransport over libcurl. Each exchange owns a multi handle and is driven
// by the thread waiting on it. The one background thread closes connections
// kept past their time and sleeps without end while none is kept, so nothing
// wakes the process while idle.
//
// Thread-safe: several exchanges may run at once on different threads. The
// transport must outlive every exchange it started.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "gemini/http_transport.hpp"

namespace pelkora {

class CurlTransport final : public HttpTransport {
public:
    struct Options {
        // How long a connection is kept for a later exchange: about what
        // servers keep an idle connection open for (libcurl's own limit
        // for reusing one is 118 s).
        std::chrono::milliseconds keep_idle{118'000};
        // How long a connection made at a press waits for its run: a
        // server soon drops a connection that says nothing.
        std::chrono::milliseconds keep_unused{30'000};
        // The longest a warm-up may take to connect.
        std::chrono::milliseconds warm_limit{10'000};
        // Certificate authorities trusted instead of the system's (a
        // benchmark's local TLS stand-in); empty for the system's.
        std::string ca_file;
    };

    CurlTransport();
    explicit CurlTransport(Options options);
    ~CurlTransport() override;
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;

    std::unique_ptr<HttpExchange> start(HttpRequest request) override;
    // The warm-up looks up the name, connects and does the TLS handshake;
    // the exchange that follows sends its request on that connection.
    void warm(const std::string& url) override;
    void close_idle() override;

    // Body bytes queued before the transfer is paused until the reader
    // catches up; bounds memory whatever the body size.
    static constexpr std::size_t queue_limit = 256 * 1024;

    struct Shared;  // curl handles shared by all exchanges

private:
    std::unique_ptr<Shared> shared_;
};

}  // namespace pelkora
