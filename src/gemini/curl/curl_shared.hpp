#pragma once
// What all curl exchanges of one transport share: the global init, one share
// handle (DNS cache, TLS sessions) and a pool of idle multi handles.
//
// Connections are not put in the share handle: libcurl does not support
// sharing them between concurrent threads. A multi handle keeps its own
// connection cache instead, and returning it to the pool after an exchange
// lets the next exchange reuse that connection.

#include <curl/curl.h>

#include <array>
#include <mutex>
#include <vector>

#include "gemini/curl/curl_transport.hpp"

namespace pelkora {

struct CurlTransport::Shared {
    Shared();
    ~Shared();
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    // nullptr when libcurl could not be set up; the exchange then fails.
    CURLM* take_multi();
    void give_back_multi(CURLM* multi);

    bool global_ok = false;
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

private:
    static constexpr std::size_t max_idle = 4;
    std::mutex pool_mutex_;
    std::vector<CURLM*> idle_;
};

}  // namespace pelkora
