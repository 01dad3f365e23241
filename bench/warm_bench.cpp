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
// 150 ms the keys are let go and the call starts (the copy is left out: it
// costs the same in every row). Measured from there: the request's first
// byte read by the stand-in, and the first text reaching the call's sink.
// "cold": a new transport (no connection, no TLS session); "kept": a press
// 2 s after a run on the same transport.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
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

#include "fakes/gemini_stand_in.hpp"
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
        sockaddr_in peer{};
        socklen_t peer_length = sizeof peer;
        // A connected socket answers at once (libcurl asks of one it was
        // handed already connected).
        const bool connected =
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) == 0;
        if (!connected && ntohs(in->sin_port) == g_proxy_port.load() && g_proxy_port.load() != 0)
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

// A certificate for 127.0.0.1, trusted by the transport through its CA file.
struct Certificate {
    std::filesystem::path dir;
    std::filesystem::path cert;
    EVP_PKEY* key = nullptr;
    X509* x509 = nullptr;

    Certificate() {
        char pattern[] = "/tmp/pelkora-warm-bench-XXXXXX";
        dir = mkdtemp(pattern);
        cert = dir / "cert.pem";
        key = EVP_EC_gen("P-256");
        x509 = X509_new();
        X509_set_version(x509, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
        X509_gmtime_adj(X509_getm_notBefore(x509), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x509), 86400);
        X509_set_pubkey(x509, key);
        X509_NAME* name = X509_get_subject_name(x509);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(x509, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, x509, x509, nullptr, nullptr, 0);
        for (const char* ext :
             {"subjectAltName=IP:127.0.0.1", "basicConstraints=critical,CA:TRUE"}) {
            const std::string text(ext);
            const auto eq = text.find('=');
            X509_EXTENSION* e = X509V3_EXT_conf(nullptr, &ctx, text.substr(0, eq).c_str(),
                                                text.substr(eq + 1).c_str());
            X509_add_ext(x509, e, -1);
            X509_EXTENSION_free(e);
        }
        X509_sign(x509, key, EVP_sha256());
        FILE* out = std::fopen(cert.c_str(), "w");
        PEM_write_X509(out, x509);
        std::fclose(out);
    }
    ~Certificate() {
        X509_free(x509);
        EVP_PKEY_free(key);
        std::filesystem::remove_all(dir);
    }
};

// TLS 1.3, one thread per connection, connections kept; notes when each
// request's first byte was read.
class TlsStandIn {
public:
    explicit TlsStandIn(const Certificate& c) {
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_set_min_proto_version(ctx_, TLS1_3_VERSION);
        SSL_CTX_use_certificate(ctx_, c.x509);
        SSL_CTX_use_PrivateKey(ctx_, c.key);
        listener_ = listen_loopback(port_);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~TlsStandIn() {
        stopping_ = true;
        shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        {
            std::lock_guard lock(mutex_);
            for (int fd : open_) shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : connections_) t.join();
        close(listener_);
        SSL_CTX_free(ctx_);
    }
    int port() const { return port_; }
    std::vector<Steady::time_point> request_times() {
        std::lock_guard lock(mutex_);
        return request_times_;
    }

private:
    void accept_loop() {
        for (;;) {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (stopping_) return;
                continue;
            }
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::lock_guard lock(mutex_);
            open_.push_back(fd);
            connections_.emplace_back([this, fd] { serve(fd); });
        }
    }
    void serve(int fd) {
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            const std::string body = test::sse_event(test::text_json("Labas", "STOP"));
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body;
            std::string pending;
            char buffer[16384];
            for (;;) {
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0) break;
                if (pending.empty()) {
                    std::lock_guard lock(mutex_);
                    request_times_.push_back(Steady::now());
                }
                pending.append(buffer, static_cast<std::size_t>(n));
                const auto end = pending.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                std::size_t length = 0;
                if (const auto at = pending.find("ontent-Length: "); at != std::string::npos)
                    length = std::strtoull(pending.c_str() + at + 15, nullptr, 10);
                if (pending.size() < end + 4 + length) continue;
                pending.erase(0, end + 4 + length);
                SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
            }
        }
        SSL_free(ssl);
        close(fd);
    }

    SSL_CTX* ctx_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<int> open_;
    std::vector<Steady::time_point> request_times_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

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
PressTimes press(CurlTransport& transport, const std::string& base, TlsStandIn& server,
                 bool warming) {
    const auto pressed = Steady::now();
    std::future<void> warm;
    if (warming) warm = std::async(std::launch::async, [&] { transport.warm(base); });
    std::this_thread::sleep_until(pressed + 150ms);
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

// Args: round trip in ms, warming (0 today, 1 new), kept (0 cold, 1 kept).
void BM_ReleaseToRequestAndFirstWord(benchmark::State& state) {
    const auto rtt = std::chrono::milliseconds(state.range(0));
    const bool warming = state.range(1) != 0;
    const bool kept = state.range(2) != 0;
    Certificate certificate;
    TlsStandIn server(certificate);
    DelayProxy proxy(server.port(), std::chrono::duration_cast<std::chrono::microseconds>(rtt) / 2);
    g_handshake_us = std::chrono::duration_cast<std::chrono::microseconds>(rtt).count();
    g_proxy_port = proxy.port();
    const std::string base = "https://127.0.0.1:" + std::to_string(proxy.port()) + "/v1beta";
    CurlTransport::Options options;
    options.ca_file = certificate.cert;

    std::vector<double> requests, words;
    for (auto _ : state) {
        CurlTransport transport(options);
        if (kept) {
            (void)press(transport, base, server, warming);
            std::this_thread::sleep_for(2s);
        }
        const PressTimes t = press(transport, base, server, warming);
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
    ->ArgNames({"rtt_ms", "warming", "kept"})
    ->ArgsProduct({{40, 150}, {0, 1}, {0, 1}})
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelkora
