#pragma once
// HttpTransport over WinHTTP in asynchronous mode. One session handle serves
// every exchange (its connection pool, the system proxy), and a second one
// without a proxy those marked direct; the deadlines and
// the cancel signal are watched by the thread waiting on an exchange, which
// never enters a WinHTTP call itself.
//
// Thread-safe: several exchanges may run at once on different threads. The
// transport must outlive every exchange it started.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "gemini/http_transport.hpp"

namespace pelkora {

class WinHttpTransport final : public HttpTransport {
public:
    WinHttpTransport();
    // Through this proxy ("host:port") in place of the system's, as a
    // machine-wide proxy setting would have it.
    explicit WinHttpTransport(std::wstring_view named_proxy);
    ~WinHttpTransport() override;
    WinHttpTransport(const WinHttpTransport&) = delete;
    WinHttpTransport& operator=(const WinHttpTransport&) = delete;

    std::unique_ptr<HttpExchange> start(HttpRequest request) override;
    // WinHTTP connects only when a request is sent and lends no connection
    // made by other means, so the warm-up goes as far as the name: it looks
    // it up, and the system's DNS cache answers the run's lookup. Not
    // where a proxy is named (here or in the user's settings): the proxy
    // looks the name up, and ours would tell the local network of the
    // server for nothing.
    void warm(const std::string& url) override;

    // The most body bytes one chunk hands over; the rest waits in WinHTTP
    // and the socket, so memory stays bounded whatever the body size.
    static constexpr std::size_t chunk_limit = 64 * 1024;

private:
    void open(void* session);

    void* session_ = nullptr;         // HINTERNET; null when WinHTTP could not be opened
    void* direct_session_ = nullptr;  // HINTERNET, without a proxy
    bool named_proxy_ = false;
    std::string open_error_;
};

}  // namespace pelkora
