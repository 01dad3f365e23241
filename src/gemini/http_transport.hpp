#pragma once
// The HTTP seam: libcurl on Linux, WinHTTP on Windows, a scripted fake in
// tests. One exchange is driven by the thread that waits on it; every wait
// returns promptly when its deadline passes or the cancel signal fires.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "util/cancel_signal.hpp"

namespace pelkora {

struct HttpRequest {
    std::string method;  // "GET" or "POST"
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Past every proxy, whatever the system or the environment names: for a
    // key over plain http:// and for this machine or the local network,
    // where a proxy is another machine that would read what it carries.
    bool direct = false;
};

struct HttpHead {
    std::uint16_t status = 0;
};
struct HttpChunk {
    std::string bytes;
};
struct HttpEnd {};
struct HttpDeadline {};   // the caller's deadline passed first
struct HttpCancelled {};  // the cancel signal fired first
struct HttpFailure {
    bool timeout = false;  // the transport itself reported a time-out
    std::string message;   // diagnostic only, never shown as is
};

using HeadWait = std::variant<HttpHead, HttpDeadline, HttpCancelled, HttpFailure>;
using ChunkWait = std::variant<HttpChunk, HttpEnd, HttpDeadline, HttpCancelled, HttpFailure>;

using Deadline = std::chrono::steady_clock::time_point;

class HttpExchange {
public:
    virtual ~HttpExchange() = default;
    // Until the final (non-1xx) response head arrives.
    virtual HeadWait wait_head(Deadline deadline, const CancelSignal* cancel) = 0;
    // The next piece of the body after the head; HttpEnd once it is complete.
    virtual ChunkWait next_chunk(Deadline deadline, const CancelSignal* cancel) = 0;
};

class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    // Starts sending at once. Failures (even a URL that cannot be used)
    // surface from the first wait.
    virtual std::unique_ptr<HttpExchange> start(HttpRequest request) = 0;

    // Readies a connection to the server of `url` for the exchange that
    // follows, unless a live one is kept already: as far as the transport
    // can go (the name lookup, TCP, TLS) without a byte of any request, and
    // so without the key. Blocks until the connection is
    // ready or has failed, quietly (the exchange then connects on its own);
    // never call it on the event loop. A transport that keeps no
    // connections does nothing.
    virtual void warm(const std::string& url) { (void)url; }
    // Closes every connection kept for a later exchange.
    virtual void close_idle() {}
};

}  // namespace pelkora
