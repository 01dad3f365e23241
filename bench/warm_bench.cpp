// The first word sooner: a press that connects while the keys are held,
// against a TLS stand-in behind a chosen round-trip time, beside today's
// press that connects only once the text is copied.
//
// The path: the Gemini client over libcurl → a delaying proxy on loopback
// that holds every byte for half the round trip each way → a TLS 1.3
// stand-in (OpenSSL, a certificate made for the run) that keeps its
// connections and answers each request at once with one text event. A TCP
// handshake costs one round trip: this program's connect() to the proxy
// waits that long before it connects (its own definition takes the place of
// the C library's). Names are not looked up (the address is 127.0.0.1),
// so a real first press would lose a lookup more than the cold rows show.
//
// Each press: at 0 the keys go down and, with warming on, the transport's
// warm() starts on another thread, as the program's task pool does; at
// 150 ms (hold_ms) the keys are let go and the call starts (the copy is
// left out: it costs the same in every row). Measured from there: the
// request's first
// byte read by the stand-in, and the first text reaching the call's sink.
// "cold": a new transport (no connection, no TLS session); "kept": a press
// 2 s after a run on the same transport.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/tls_stand_in.hpp"
#include "gemini/client.hpp"
#include "gemini/curl/curl_transport.hpp"

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

std::atomic<int> g_proxy_port{0};
std::atomic<long> g_handshake_us{0};

}  // namespace

// The TCP handshake's round trip, for connections to the proxy only.
extern "C" int connect(int fd, const struct sockaddr* address, socklen_t length) {
    using Real = int (*)(int, const struct sockaddr*, socklen_t);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "connect"));
    if (address && address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        if (ntohs(in->sin_port) == g_proxy_port.load() && g_proxy_port.load() != 0)
            std::this_thread::sleep_for(std::chrono::microseconds(g_handshake_us.load()));
    }
    return real(fd, address, length);
}

namespace pelkora {
namespace {

int listen_loopback(int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0)
        std::abort();
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

int connect_loopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Holds every byte for half the round trip in each direction.
class DelayProxy {
public:
    DelayProxy(int target_port, std::chrono::microseconds half)
        : target_(target_port), half_(half) {
        listener_ = listen_loopback(port_);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~DelayProxy() {
        stopping_ = true;
        shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        {
            std::lock_guard lock(mutex_);
            for (int fd : open_) shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : pumps_) t.join();
        std::lock_guard lock(mutex_);
        for (int fd : open_) close(fd);
        close(listener_);
    }
    int port() const { return port_; }

private:
    void accept_loop() {
        for (;;) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (stopping_) return;
                continue;
            }
            int one = 1;
            setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            const int server = connect_loopback(target_);
            std::lock_guard lock(mutex_);
            open_.push_back(client);
            open_.push_back(server);
            pumps_.emplace_back([this, client, server] { pump(client, server); });
            pumps_.emplace_back([this, client, server] { pump(server, client); });
        }
    }
    void pump(int from, int to) {
        std::deque<std::pair<Steady::time_point, std::string>> held;
        bool ended = false;
        for (;;) {
            // To the microsecond: a whole-millisecond poll would add up to
            // one to every crossing.
            timespec timeout{};
            timespec* wait = nullptr;
            if (!held.empty()) {
                const auto left = std::max<Steady::duration>(Steady::duration::zero(),
                                                             held.front().first - Steady::now());
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
                timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
                timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
                wait = &timeout;
            } else if (ended) {
                shutdown(to, SHUT_WR);
                return;
            }
            if (!ended) {
                pollfd p{from, POLLIN, 0};
                if (ppoll(&p, 1, wait, nullptr) > 0) {
                    char buffer[16384];
                    const ssize_t n = read(from, buffer, sizeof buffer);
                    if (n <= 0)
                        ended = true;
                    else
                        held.emplace_back(Steady::now() + half_,
                                          std::string(buffer, static_cast<std::size_t>(n)));
                }
            } else {
                std::this_thread::sleep_until(held.front().first);
            }
            while (!held.empty() && held.front().first <= Steady::now()) {
                const std::string& bytes = held.front().second;
                if (send(to, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) ended = true;
                held.pop_front();
            }
        }
    }

    int target_;
    std::chrono::microseconds half_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<int> open_;
    std::vector<std::thread> pumps_;
    std::thread acceptor_;
};

struct PressTimes {
    double request_ms = 0;
    double word_ms = 0;
};

// One press and its run; the transport may hold what an earlier run left.
PressTimes press(CurlTransport& transport, const std::string& base, test::TlsStandIn& server,
                 bool warming, std::chrono::milliseconds hold) {
    const auto pressed = Steady::now();
    std::future<void> warm;
    if (warming) warm = std::async(std::launch::async, [&] { transport.warm(base); });
    std::this_thread::sleep_until(pressed + hold);
    const std::size_t before = server.request_times().size();
    GeminiClient client(transport, base);
    GenerateRequest request;
    request.model = "gemini-bench-flash";
    request.user_text = "Some selected text.";
    CancelSignal cancel;
    const auto released = Steady::now();
    Steady::time_point word{};
    const auto outcome =
        client.stream_generate("AIzaBenchKey", request, cancel, [&](const StreamEvent& e) {
            if (std::holds_alternative<event::Text>(e) && word == Steady::time_point{})
                word = Steady::now();
        });
    if (warm.valid()) warm.get();
    const auto times = server.request_times();
    if (!outcome || times.size() <= before) std::abort();
    const std::chrono::duration<double, std::milli> request_ms = times[before] - released;
    const std::chrono::duration<double, std::milli> word_ms = word - released;
    return {request_ms.count(), word_ms.count()};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Args: round trip in ms, warming (0 today, 1 new), kept (0 cold, 1 kept),
// how long the keys are held in ms.
void BM_ReleaseToRequestAndFirstWord(benchmark::State& state) {
    const auto rtt = std::chrono::milliseconds(state.range(0));
    const bool warming = state.range(1) != 0;
    const bool kept = state.range(2) != 0;
    const auto hold = std::chrono::milliseconds(state.range(3));
    test::TlsStandIn server;
    DelayProxy proxy(server.port(), std::chrono::duration_cast<std::chrono::microseconds>(rtt) / 2);
    g_handshake_us = std::chrono::duration_cast<std::chrono::microseconds>(rtt).count();
    g_proxy_port = proxy.port();
    const std::string base = "https://127.0.0.1:" + std::to_string(proxy.port()) + "/v1beta";
    CurlTransport::Options options;
    options.ca_file = server.ca_file();

    std::vector<double> requests, words;
    for (auto _ : state) {
        CurlTransport transport(options);
        if (kept) {
            (void)press(transport, base, server, warming, hold);
            std::this_thread::sleep_for(2s);
        }
        const PressTimes t = press(transport, base, server, warming, hold);
        requests.push_back(t.request_ms);
        words.push_back(t.word_ms);
        state.SetIterationTime(t.request_ms / 1000.0);
    }
    g_proxy_port = 0;
    state.counters["request_ms"] = median(requests);
    state.counters["word_ms"] = median(words);
    state.counters["request_max_ms"] = *std::max_element(requests.begin(), requests.end());
}
BENCHMARK(BM_ReleaseToRequestAndFirstWord)
    ->ArgNames({"rtt_ms", "warming", "kept", "hold_ms"})
    ->ArgsProduct({{40, 150}, {0, 1}, {0, 1}, {150}})
    // Held long enough for the name, TCP and TLS at the longer round trip.
    ->Args({150, 0, 0, 350})
    ->Args({150, 1, 0, 350})
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelkora
