#pragma once
// A local TLS 1.3 stand-in (OpenSSL) on 127.0.0.1 that keeps its
// connections open, one thread each, and answers every request at once with
// a 200 event stream of one text event ("Labas", finish reason STOP), framed
// by its length. Its certificate is made for the run, for IP 127.0.0.1, and
// written to ca_file() for the client to trust. Linux only.
//
// It notes when each request's first byte was read, how many connections
// it accepted and finished the handshake on, and the first bytes each
// connection carried after the handshake.
//
// Given an idle limit, it closes a connection that has carried nothing for
// that long, the first request awaited included, with a close_notify alert
// before the TCP close: as nginx does at its keepalive_timeout (or
// client_header_timeout for a connection that never sent a request), which
// shuts the TLS session down before closing the socket.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelkora::test {

class TlsStandIn {
public:
    explicit TlsStandIn(std::chrono::milliseconds idle_limit = std::chrono::milliseconds(0));
    ~TlsStandIn();
    TlsStandIn(const TlsStandIn&) = delete;
    TlsStandIn& operator=(const TlsStandIn&) = delete;

    int port() const;
    const std::filesystem::path& ca_file() const;
    std::vector<std::chrono::steady_clock::time_point> request_times() const;
    std::size_t connections() const;
    std::size_t handshakes() const;
    std::size_t open_connections() const;
    std::size_t closed_idle() const;
    // Up to the first 64 bytes each connection carried after its handshake,
    // in the order the connections were accepted; empty for one that
    // carried none.
    std::vector<std::string> first_bytes() const;
    // Waits until the condition, checked whenever something changes, holds.
    bool wait_for(const std::function<bool(const TlsStandIn&)>& condition,
                  std::chrono::milliseconds limit) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace pelkora::test
