#pragma once
// A local stand-in that keeps its connections open between requests, as
// servers do by default over HTTP/1.1, and closes one that stays idle for
// `idle_close` (an orderly close, as nginx does at the end of its
// keepalive_timeout and llama.cpp's server, on cpp-httplib, after its
// five-second keep-alive). Plain HTTP on 127.0.0.1, one thread per
// connection. Every request gets a 200 event stream with one text event
// ("Labas", finish reason STOP) framed by its length.
//
// What it records is what came off the wire: every byte each connection
// received, and for every request the connection it came on.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/stand_in_socket.hpp"

namespace pelkora::test {

class KeepAliveStandIn {
public:
    // idle_close 0: connections are kept until the client closes them.
    explicit KeepAliveStandIn(std::chrono::milliseconds idle_close = std::chrono::milliseconds(0));
    ~KeepAliveStandIn();
    KeepAliveStandIn(const KeepAliveStandIn&) = delete;
    KeepAliveStandIn& operator=(const KeepAliveStandIn&) = delete;

    // "http://127.0.0.1:<port>"
    std::string origin() const;

    // From now on, a request that comes on a connection that has served one
    // already is read and the connection closed without an answer: the
    // server closing its idle end just as the request was on its way.
    void drop_requests_on_used_connections();

    struct Seen {
        std::size_t accepted = 0;
        std::size_t open = 0;
        std::size_t closed_idle = 0;          // closed by the stand-in, idle
        std::vector<std::string> received;    // per connection, in the order accepted
        std::vector<std::size_t> request_on;  // per request: the connection it came on
    };
    Seen seen() const;
    // Until `done` holds for what was seen, or the timeout.
    bool wait_for(const std::function<bool(const Seen&)>& done,
                  std::chrono::milliseconds timeout) const;

private:
    void accept_loop();
    void serve(net::Socket fd, std::size_t index);
    bool send_all(net::Socket fd, const std::string& bytes);

    const std::chrono::milliseconds idle_close_;
    net::Socket listen_fd_ = net::no_socket;
    net::Socket stop_pipe_[2] = {net::no_socket, net::no_socket};
    std::uint16_t port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Seen seen_;
    bool drop_used_ = false;

    std::vector<std::thread> connections_;  // touched by the accepting thread only, then joined
    std::thread acceptor_;
};

}  // namespace pelkora::test
