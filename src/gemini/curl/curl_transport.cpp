#include "gemini/curl/curl_transport.hpp"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "gemini/curl/curl_exchange.hpp"
#include "gemini/curl/curl_shared.hpp"
#include "util/wipe.hpp"

namespace pelkora {

namespace {

// libcurl keeps copies of each request, the API key's header among them, and
// frees them as they are: every block it gives back is wiped first.
void* curl_allocate(std::size_t size) {
    return std::malloc(size);
}

void curl_release(void* block) {
    if (!block) return;
    wipe(block, malloc_usable_size(block));
    std::free(block);
}

void* curl_resize(void* block, std::size_t size) {
    if (!block) return std::malloc(size);
    if (size == 0) {
        curl_release(block);
        return nullptr;
    }
    const std::size_t held = malloc_usable_size(block);
    if (size <= held) return block;
    // Grown by hand: realloc would free the old block unwiped.
    void* grown = std::malloc(size);
    if (!grown) return nullptr;
    std::memcpy(grown, block, held);
    curl_release(block);
    return grown;
}

char* curl_duplicate(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (copy) std::memcpy(copy, text, size);
    return copy;
}

void* curl_allocate_zeroed(std::size_t count, std::size_t size) {
    return std::calloc(count, size);
}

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
    global_ok = curl_global_init_mem(CURL_GLOBAL_DEFAULT, curl_allocate, curl_release, curl_resize,
                                     curl_duplicate, curl_allocate_zeroed) == CURLE_OK;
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
