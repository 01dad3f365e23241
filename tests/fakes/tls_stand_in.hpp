#pragma once
// A local TLS 1.3 stand-in (OpenSSL) on 127.0.0.1 that keeps its
// connections open, one thread each, and answers every request at once with
// a 200 event stream of one text event ("Labas", finish reason STOP), framed
// by its length. Its certificate is made for the run, for IP 127.0.0.1, and
// written to ca_file() for the client to trust. Linux only.
//
// It notes when each request's first byte was read and how many
// connections it accepted.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

namespace pelkora::test {

class TlsStandIn {
public:
    TlsStandIn();
    ~TlsStandIn();
    TlsStandIn(const TlsStandIn&) = delete;
    TlsStandIn& operator=(const TlsStandIn&) = delete;

    int port() const;
    const std::filesystem::path& ca_file() const;
    std::vector<std::chrono::steady_clock::time_point> request_times() const;
    std::size_t connections() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace pelkora::test
