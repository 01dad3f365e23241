/*
 * Runs a small HTTP server on background threads: an acceptor starts one thread per client, and
 * each of those cuts its incoming bytes into requests, records them and replies. Test threads see
 * the shared record under one mutex, as a copy or by waiting on the condition variable. One byte
 * on the stop pipe ends all the loops, because they poll it beside their socket and none reads it
 * away.
 */
#include "fakes/keep_alive_stand_in.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "fakes/gemini_stand_in.hpp"

namespace pelkora::test {

namespace {

using Clock = std::chrono::steady_clock;

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The length of the first whole request in `bytes`, if one is there.
std::optional<std::size_t> whole_request(const std::string& bytes) {
    // The blank line ends the head and Content-Length says how much body follows; without that
    // header the body counts as empty. A 60-byte head with Content-Length: 10 gives 60 + 4 + 10 =
    // 74, and with fewer bytes than that the result is nullopt.
    const auto end = bytes.find("\r\n\r\n");
    if (end == std::string::npos) return std::nullopt;
    std::string head = bytes.substr(0, end);
    std::transform(head.begin(), head.end(), head.begin(), ascii_lower);
    std::size_t length = 0;
    // The searched text is 17 characters long, line break included, so parsing starts right after
    // the colon; strtoull skips the space.
    if (const auto at = head.find("\r\ncontent-length:"); at != std::string::npos)
        length = std::strtoull(head.c_str() + at + 17, nullptr, 10);
    const std::size_t total = end + 4 + length;
    if (bytes.size() < total) return std::nullopt;
    return total;
}

std::string answer() {
    const std::string body = sse_event(text_json("Labas", "STOP"));
    return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

KeepAliveStandIn::KeepAliveStandIn(std::chrono::milliseconds idle_close) : idle_close_(idle_close) {
    // The stop end comes first because on Windows it also starts Winsock, which the listener
    // needs. The thread comes last because it uses both.
    net::open_stop(stop_pipe_);
    listen_fd_ = net::listen_loopback(port_);
    acceptor_ = std::thread([this] { accept_loop(); });
}

KeepAliveStandIn::~KeepAliveStandIn() {
    // The acceptor is joined before the connection threads, so connections_ can no longer grow
    // while it is walked. The listener and stop end close once no thread polls them.
    net::signal_stop(stop_pipe_[1]);
    acceptor_.join();
    for (auto& connection : connections_) connection.join();
    net::close_socket(listen_fd_);
    net::close_stop(stop_pipe_);
}

std::string KeepAliveStandIn::origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void KeepAliveStandIn::drop_requests_on_used_connections() {
    std::lock_guard lock(mutex_);
    drop_used_ = true;
}

KeepAliveStandIn::Seen KeepAliveStandIn::seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

bool KeepAliveStandIn::wait_for(const std::function<bool(const Seen&)>& done,
                                std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // `done` runs with the mutex held, so it must use its argument and not call seen(), which
    // locks the same mutex.
    return changed_.wait_for(lock, timeout, [&] { return done(seen_); });
}

void KeepAliveStandIn::accept_loop() {
    for (;;) {
        const auto polled = net::poll_pair(stop_pipe_[0], listen_fd_, net::Interest::read, -1);
        if (polled == net::Polled::stopped) return;
        if (polled != net::Polled::ready) continue;
        while (true) {
            const net::Socket fd = net::accept_client(listen_fd_);
            if (fd == net::no_socket) break;
            std::size_t index = 0;
            {
                std::lock_guard lock(mutex_);
                // The old count becomes the index, matching the entry added to `received` under
                // the same lock: the first client gets 0.
                index = seen_.accepted++;
                ++seen_.open;
                seen_.received.emplace_back();
            }
            changed_.notify_all();
            connections_.emplace_back([this, fd, index] { serve(fd, index); });
        }
    }
}

void KeepAliveStandIn::serve(net::Socket fd, std::size_t index) {
    std::string pending;
    std::size_t served = 0;
    bool idle_end = false;
    // Zero becomes -1, a poll without end; 200 ms stays 200.
    const int wait_ms = idle_close_.count() > 0 ? static_cast<int>(idle_close_.count()) : -1;
    for (;;) {
        const auto polled = net::poll_pair(stop_pipe_[0], fd, net::Interest::read, wait_ms);
        if (polled == net::Polled::stopped) break;
        if (polled == net::Polled::interrupted) continue;
        if (polled == net::Polled::timeout) {
            // Idle with nothing under way: the keep-alive is over.
            idle_end = pending.empty();
            if (idle_end) break;
            // A partly received request keeps the connection open past the idle limit; the wait
            // simply starts again.
            continue;
        }
        char buffer[16 * 1024];
        std::size_t count = 0;
        const auto io = net::receive_some(fd, buffer, sizeof buffer, count);
        if (io == net::Io::again) continue;
        if (io == net::Io::closed) break;
        pending.append(buffer, count);
        bool drop = false;
        std::size_t requests = 0;
        {
            std::lock_guard lock(mutex_);
            seen_.received[index].append(buffer, count);
            while (const auto length = whole_request(pending)) {
                pending.erase(0, *length);
                seen_.request_on.push_back(index);
                ++requests;
            }
            // `served` counts answers to earlier reads, so requests that arrive together in a
            // connection's first read are all answered, even with drop_used_ set.
            drop = requests > 0 && served > 0 && drop_used_;
        }
        changed_.notify_all();
        if (drop) break;
        bool sent = true;
        for (; requests > 0 && sent; --requests, ++served) sent = send_all(fd, answer());
        if (!sent) break;
    }
    net::close_socket(fd);
    {
        std::lock_guard lock(mutex_);
        --seen_.open;
        if (idle_end) ++seen_.closed_idle;
    }
    changed_.notify_all();
}

bool KeepAliveStandIn::send_all(net::Socket fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::size_t count = 0;
        const auto io = net::send_some(fd, bytes.data() + done, bytes.size() - done, count);
        if (io == net::Io::closed) return false;
        if (io == net::Io::done) {
            done += count;
            continue;
        }
        // Nothing could be sent now: wait for room, up to a second at a time. A timeout or
        // interruption goes round again.
        const auto polled = net::poll_pair(stop_pipe_[0], fd, net::Interest::write, 1000);
        if (polled == net::Polled::stopped || polled == net::Polled::gone) return false;
    }
    return true;
}

}  // namespace pelkora::test
