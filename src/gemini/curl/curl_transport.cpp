#include "gemini/curl/curl_transport.hpp"

#include "gemini/curl/curl_exchange.hpp"
#include "gemini/curl/curl_shared.hpp"

namespace pelkora {

namespace {

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    auto* shared = static_cast<CurlTransport::Shared*>(user);
    shared->locks[static_cast<std::size_t>(data) % shared->locks.size()].lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
    auto* shared = static_cast<CurlTransport::Shared*>(user);
    shared->locks[static_cast<std::size_t>(data) % shared->locks.size()].unlock();
}

}  // namespace

// libcurl >= 7.84 makes global init thread-safe and reference-counted, so
// every transport may do its own.
CurlTransport::Shared::Shared() {
    global_ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!global_ok) return;
    share = curl_share_init();
    if (!share) return;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lock_share);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlock_share);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

CurlTransport::Shared::~Shared() {
    for (CURLM* multi : idle_) curl_multi_cleanup(multi);
    if (share) curl_share_cleanup(share);
    if (global_ok) curl_global_cleanup();
}

CURLM* CurlTransport::Shared::take_multi() {
    if (!global_ok) return nullptr;
    {
        std::lock_guard lock(pool_mutex_);
        if (!idle_.empty()) {
            CURLM* multi = idle_.back();
            idle_.pop_back();
            return multi;
        }
    }
    return curl_multi_init();
}

void CurlTransport::Shared::give_back_multi(CURLM* multi) {
    {
        std::lock_guard lock(pool_mutex_);
        if (idle_.size() < max_idle) {
            idle_.push_back(multi);
            return;
        }
    }
    curl_multi_cleanup(multi);
}

CurlTransport::CurlTransport() : shared_(std::make_unique<Shared>()) {}

CurlTransport::~CurlTransport() = default;

std::unique_ptr<HttpExchange> CurlTransport::start(HttpRequest request) {
    return std::make_unique<CurlExchange>(*shared_, std::move(request));
}

}  // namespace pelkora
