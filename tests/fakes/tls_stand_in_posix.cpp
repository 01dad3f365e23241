/*
 * Runs a TLS 1.3 server inside the test process and records what its clients do. One thread
 * accepts connections and starts a serving thread for each; that thread does the handshake, then
 * reads requests and writes the same fixed answer until the client leaves, the idle limit passes
 * or the object is destroyed. The threads change the shared records under one mutex and raise a
 * change counter, which wakes wait_for; the accessors copy the records under that same mutex. The
 * certificate and port exist before the first thread starts, so they are read without the lock.
 */
#include "fakes/tls_stand_in.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "fakes/gemini_stand_in.hpp"

namespace pelkora::test {

namespace {

using Steady = std::chrono::steady_clock;

int listen_loopback(int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays zero, so the kernel picks a free one at bind and getsockname reads it back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0)
        throw std::runtime_error("TLS stand-in: cannot listen");
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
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
        // The field counts from zero: 2 means X.509 version 3, which the extensions below need.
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
            // Splits at the first '=' only: "basicConstraints=critical,CA:TRUE" gives the name
            // basicConstraints and the value critical,CA:TRUE.
            const auto eq = text.find('=');
            X509_EXTENSION* e = X509V3_EXT_conf(nullptr, &ctx, text.substr(0, eq).c_str(),
                                                text.substr(eq + 1).c_str());
            X509_add_ext(x509, e, -1);
            X509_EXTENSION_free(e);
        }
        // Signing comes last because the signature covers the fields and extensions set above;
        // changing one afterwards would make verification fail.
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

}  // namespace

struct TlsStandIn::Impl {
    explicit Impl(std::chrono::milliseconds idle_limit) : idle_limit_(idle_limit) {
        const Certificate& c = certificate;
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_set_min_proto_version(ctx_, TLS1_3_VERSION);
        SSL_CTX_use_certificate(ctx_, c.x509);
        SSL_CTX_use_PrivateKey(ctx_, c.key);
        listener_ = listen_loopback(port_);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~Impl() {
        // Raised before the shutdown that wakes accept4: the accept loop returns only if it sees
        // this flag after a failed accept.
        stopping_ = true;
        shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        {
            std::lock_guard lock(mutex_);
            // Ends a blocked handshake, poll or read. A serving thread closes its descriptor under
            // this mutex, so a number already closed is never shut down here; the lock is released
            // before the joins, as those threads still need it to finish.
            for (int fd : open_) shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : connections_) t.join();
        close(listener_);
        SSL_CTX_free(ctx_);
    }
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
            // The index is this connection's place in first_bytes_; both grow under one lock, and
            // the entry exists before its thread starts.
            const std::size_t index = accepted_++;
            open_.push_back(fd);
            first_bytes_.emplace_back();
            connections_.emplace_back([this, fd, index] { serve(fd, index); });
            ++changes_;
            changed_.notify_all();
        }
    }
    // Whether the connection carries something before the idle limit.
    bool wait_readable(SSL* ssl, int fd) {
        // A limit of zero means none. Bytes OpenSSL has already decrypted don't show in poll, so
        // they are asked for first. Only a timeout makes poll return 0; a hang-up or an error
        // counts as readable and is left for SSL_read to report.
        if (idle_limit_.count() == 0 || SSL_pending(ssl) > 0) return true;
        pollfd watched{fd, POLLIN, 0};
        return poll(&watched, 1, static_cast<int>(idle_limit_.count())) != 0;
    }
    // Makes one change to the records and counts it for wait_for. The change must not call a
    // locking accessor: the mutex is not recursive.
    void note(const std::function<void()>& change) {
        {
            std::lock_guard lock(mutex_);
            change();
            ++changes_;
        }
        changed_.notify_all();
    }
    void serve(int fd, std::size_t index) {
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, fd);
        bool idle_end = false;
        if (SSL_accept(ssl) == 1) {
            note([&] { ++handshakes_; });
            const std::string body = sse_event(text_json("Labas", "STOP"));
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body;
            std::string pending;
            char buffer[16384];
            for (;;) {
                if (!wait_readable(ssl, fd)) {
                    SSL_shutdown(ssl);
                    idle_end = true;
                    break;
                }
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0) break;
                note([&] {
                    // Nothing pending means these bytes begin a request, so one that arrives in
                    // several reads is timed once.
                    if (pending.empty()) request_times_.push_back(Steady::now());
                    std::string& first = first_bytes_.at(index);
                    // The room shrinks as bytes come: with 40 held, a read of 100 adds 24 and
                    // later reads add none.
                    first.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n),
                                                               64 - first.size()));
                });
                pending.append(buffer, static_cast<std::size_t>(n));
                const auto end = pending.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                std::size_t length = 0;
                // Leaving out the first letter matches it in either case; 15 is the length of the
                // searched text, so strtoull starts at the number. Without the header the body
                // counts as empty.
                if (const auto at = pending.find("ontent-Length: "); at != std::string::npos)
                    length = std::strtoull(pending.c_str() + at + 15, nullptr, 10);
                // With the blank line found at 100 and a length of 20, the request is whole at 124
                // bytes. Only those are erased; what follows stays pending.
                if (pending.size() < end + 4 + length) continue;
                pending.erase(0, end + 4 + length);
                SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
            }
        }
        SSL_free(ssl);
        note([&] {
            open_.erase(std::find(open_.begin(), open_.end(), fd));
            close(fd);
            if (idle_end) ++closed_idle_;
        });
    }

    const std::chrono::milliseconds idle_limit_;
    Certificate certificate;
    SSL_CTX* ctx_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t changes_ = 0;
    std::size_t accepted_ = 0;
    std::size_t handshakes_ = 0;
    std::size_t closed_idle_ = 0;
    std::vector<int> open_;
    std::vector<std::string> first_bytes_;
    std::vector<Steady::time_point> request_times_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

TlsStandIn::TlsStandIn(std::chrono::milliseconds idle_limit)
    : impl_(std::make_unique<Impl>(idle_limit)) {}
TlsStandIn::~TlsStandIn() = default;

int TlsStandIn::port() const {
    return impl_->port_;
}

const std::filesystem::path& TlsStandIn::ca_file() const {
    return impl_->certificate.cert;
}

std::vector<std::chrono::steady_clock::time_point> TlsStandIn::request_times() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->request_times_;
}

std::size_t TlsStandIn::connections() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->accepted_;
}

}  // namespace pelkora::test

namespace pelkora::test {

std::size_t TlsStandIn::handshakes() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->handshakes_;
}

std::size_t TlsStandIn::open_connections() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->open_.size();
}

std::size_t TlsStandIn::closed_idle() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->closed_idle_;
}

std::vector<std::string> TlsStandIn::first_bytes() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->first_bytes_;
}

bool TlsStandIn::wait_for(const std::function<bool(const TlsStandIn&)>& condition,
                          std::chrono::milliseconds limit) const {
    const auto until = Steady::now() + limit;
    for (;;) {
        std::size_t seen = 0;
        {
            std::lock_guard lock(impl_->mutex_);
            seen = impl_->changes_;
        }
        // Checked without the lock, because the condition calls accessors that take it. A change
        // made meanwhile is not lost: the counter then differs from seen and the wait returns at
        // once. A condition that already holds succeeds even with a limit of zero.
        if (condition(*this)) return true;
        std::unique_lock lock(impl_->mutex_);
        if (!impl_->changed_.wait_until(lock, until, [&] { return impl_->changes_ != seen; }))
            return false;
    }
}

}  // namespace pelkora::test
