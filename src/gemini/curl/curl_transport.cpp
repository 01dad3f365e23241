/*
 * Keeps libcurl connections open between exchanges, so that a later exchange with the same server
 * can skip connecting. take_multi lends out a multi handle and give_back_multi returns it to a
 * small pool; warm fills that pool ahead of time, between begin_warming and end_warming. One mutex
 * guards the pool, the list of warm-ups and the stop flag, and one condition variable announces
 * changes to waiting exchanges and to the reaper thread. Handles leave the pool under the mutex
 * but are closed after it is released, so a slow close holds up no one else.
 */
#include "gemini/curl/curl_transport.hpp"

#include <malloc.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <system_error>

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
    // libcurl passes no size here. The usable size covers the whole block, so bytes past the size
    // once asked for are wiped too.
    wipe(block, malloc_usable_size(block));
    std::free(block);
}

// Keeps realloc's contract: a null block is a plain allocation, size 0 frees, and on failure the
// old block stays valid and the caller's.
void* curl_resize(void* block, std::size_t size) {
    if (!block) return std::malloc(size);
    if (size == 0) {
        curl_release(block);
        return nullptr;
    }
    const std::size_t held = malloc_usable_size(block);
    // Shrinking lands here too. The old tail stays in the block until curl_release wipes its full
    // usable size.
    if (size <= held) return block;
    // Grown by hand: realloc would free the old block unwiped.
    void* grown = std::malloc(size);
    if (!grown) return nullptr;
    // size is larger than held at this point, so the copy fits, and it takes along whatever the
    // old block could hold.
    std::memcpy(grown, block, held);
    curl_release(block);
    return grown;
}

// The copy must come from malloc, as curl_release ends its life with free.
char* curl_duplicate(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (copy) std::memcpy(copy, text, size);
    return copy;
}

void* curl_allocate_zeroed(std::size_t count, std::size_t size) {
    return std::calloc(count, size);
}

// The host of an origin ("scheme://host:port"), lower case, without the
// brackets of an IPv6 address.
std::string host_of(const std::string& origin) {
    const auto start = origin.find("://");
    const auto colon = origin.rfind(':');
    if (start == std::string::npos || colon == std::string::npos || colon < start + 3) return {};
    std::string host = origin.substr(start + 3, colon - start - 3);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return host;
}

// Whether the environment's no_proxy surely exempts the host: "*", the
// host itself, or a domain it lies in. Ranges of addresses are not read, so
// a host they would exempt counts as proxied.
bool exempt_from_proxy(const std::string& host) {
    const char* list = std::getenv("no_proxy");
    // An empty no_proxy counts as unset and lets NO_PROXY decide.
    if (!list || !*list) list = std::getenv("NO_PROXY");
    if (!list || host.empty()) return false;
    std::string_view rest(list);
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        std::string entry(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        // For an entry of blanks alone the search yields npos, so this erases all of it; the next
        // line then has nothing to cut, and the entry is skipped as empty below.
        entry.erase(0, entry.find_first_not_of(" \t"));
        entry.erase(entry.find_last_not_of(" \t") + 1);
        std::transform(entry.begin(), entry.end(), entry.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (entry == "*") return true;
        if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
        if (entry.size() >= 2 && entry.front() == '[' && entry.back() == ']')
            entry = entry.substr(1, entry.size() - 2);
        if (entry.empty()) continue;
        if (host == entry) return true;
        // The character before the match must be a dot. With the entry "example.com" (11),
        // "api.example.com" (15) has one at index 3 and is exempt; "badexample.com" (14) has a "d"
        // at index 2 and is not.
        if (host.size() > entry.size() && host.ends_with(entry) &&
            host[host.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

// Whether libcurl may take a proxy from the environment for this origin. A
// warm-up's connection could then go another way than the run's (a run may
// be sent past every proxy) and serve no run, and it would speak to the
// proxy before any run did.
bool proxy_in_environment(const std::string& origin) {
    // HTTP_PROXY in capitals is left out, as libcurl ignores it too: a CGI server sets that name
    // from a request's Proxy header. The empty name stands in its place and is skipped.
    const bool secure = origin.starts_with("https://");
    for (const char* name : {secure ? "https_proxy" : "http_proxy", secure ? "HTTPS_PROXY" : "",
                             "all_proxy", "ALL_PROXY"}) {
        if (!*name) continue;
        const char* value = std::getenv(name);
        if (value && *value) return !exempt_from_proxy(host_of(origin));
    }
    return false;
}

// One mutex for each kind of shared data. Readers lock exclusively as well, since the access
// argument is ignored.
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
CurlTransport::Shared::Shared(Options options) : options(std::move(options)) {
    global_ok = curl_global_init_mem(CURL_GLOBAL_DEFAULT, curl_allocate, curl_release, curl_resize,
                                     curl_duplicate, curl_allocate_zeroed) == CURLE_OK;
    if (!global_ok) return;
    share = curl_share_init();
    // global_ok stays true without a share handle, so take_multi still hands out multi handles.
    if (!share) return;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lock_share);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlock_share);
    // The lock callbacks get this pointer back, so the object must stay at its address while the
    // share handle lives.
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

CurlTransport::Shared::~Shared() {
    {
        std::lock_guard lock(pool_mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // The reaper uses the pool and closes handles itself, so it must have ended before the pool is
    // emptied here. The share handle goes after the multi handles, and the global state last.
    if (reaper_.joinable()) reaper_.join();
    for (const Idle& idle : idle_) curl_multi_cleanup(idle.multi);
    if (share) curl_share_cleanup(share);
    if (global_ok) curl_global_cleanup();
}

bool CurlTransport::Shared::warming(const std::string& origin) const {
    return std::find(warming_.begin(), warming_.end(), origin) != warming_.end();
}

CURLM* CurlTransport::Shared::take_multi(const std::string& origin, Deadline deadline,
                                         const CancelSignal* cancel) {
    if (!global_ok) return nullptr;
    // The connection being made is the one this exchange would make: waiting
    // for it costs nothing, making a second one costs its round trips.
    CancelSignal::Subscription wake;
    if (cancel)
        wake = cancel->subscribe([this] {
            // Taking the mutex keeps the notification from falling between a waiter's check of the
            // condition and its going to sleep, where it would be lost.
            std::lock_guard lock(pool_mutex_);
            changed_.notify_all();
        });
    // Declared after the subscription, so it is released first: the subscription ends without the
    // mutex that its callback needs.
    std::unique_lock lock(pool_mutex_);
    // The outcome is not looked at: after a deadline or a cancel the caller still gets a handle.
    changed_.wait_until(lock, deadline, [&] {
        return !warming(origin) || (cancel && cancel->fired()) || stopping_;
    });
    if (!idle_.empty()) {
        // Searches from the newest. Without a match the newest handle of another origin is taken,
        // so a new one is made only when the pool is empty.
        auto it = std::find_if(idle_.rbegin(), idle_.rend(),
                               [&](const Idle& idle) { return idle.origin == origin; });
        if (it == idle_.rend()) it = idle_.rbegin();
        CURLM* multi = it->multi;
        // A reverse iterator's base() is one past its element. With three handles and the match at
        // index 2, base() is 3 and the next one's base() is 2, the element to erase.
        idle_.erase(std::next(it).base());
        return multi;
    }
    lock.unlock();
    return curl_multi_init();
}

// The new thread first waits for the mutex the caller holds, so it sees the pool only after the
// caller's change.
bool CurlTransport::Shared::start_reaper() {
    if (!reaper_.joinable() && !stopping_) {
        try {
            reaper_ = std::thread([this] { reap(); });
        } catch (const std::system_error&) {
            // Without the reaper nothing would close what is kept.
        }
    }
    return reaper_.joinable();
}

void CurlTransport::Shared::give_back_multi(CURLM* multi, std::string origin, curl_socket_t kept,
                                            std::chrono::milliseconds keep) {
    {
        std::lock_guard lock(pool_mutex_);
        if (start_reaper() && idle_.size() < max_idle) {
            idle_.push_back(
                Idle{multi, std::move(origin), kept, std::chrono::steady_clock::now() + keep});
            // Ownership has passed to the pool. A handle still set below found no place, because
            // the pool was full or no reaper runs, and is closed.
            multi = nullptr;
        }
    }
    // Wakes the reaper to work out its next due time again. Exchanges wait on the same variable,
    // so notify_one might wake the wrong thread.
    changed_.notify_all();
    if (multi) curl_multi_cleanup(multi);
}

bool CurlTransport::Shared::keeps_live(const std::string& origin) {
    const bool tls = origin.starts_with("https://");
    bool live = false;
    std::vector<CURLM*> closed;
    {
        std::lock_guard lock(pool_mutex_);
        // An idle multi handle is driven by no one, so libcurl cannot have
        // closed its socket meanwhile: the number is still that connection's.
        for (auto it = idle_.begin(); it != idle_.end();) {
            if (it->origin != origin || it->kept == CURL_SOCKET_BAD) {
                ++it;
            } else if (connection_is_open(it->kept, tls)) {
                live = true;
                ++it;
            } else {
                closed.push_back(it->multi);
                it = idle_.erase(it);
            }
        }
    }
    for (CURLM* multi : closed) curl_multi_cleanup(multi);
    return live;
}

bool CurlTransport::Shared::begin_warming(const std::string& origin) {
    std::lock_guard lock(pool_mutex_);
    // Check and entry happen under one lock, so two threads cannot both warm an origin, and the
    // list holds it at most once.
    if (warming(origin)) return false;
    warming_.push_back(origin);
    return true;
}

void CurlTransport::Shared::end_warming(const std::string& origin) {
    {
        std::lock_guard lock(pool_mutex_);
        if (auto it = std::find(warming_.begin(), warming_.end(), origin); it != warming_.end())
            warming_.erase(it);
    }
    changed_.notify_all();
}

void CurlTransport::Shared::close_idle() {
    std::vector<Idle> closing;
    {
        std::lock_guard lock(pool_mutex_);
        // Handles lent to running exchanges are not in the pool and are left alone.
        closing.swap(idle_);
    }
    for (const Idle& idle : closing) curl_multi_cleanup(idle.multi);
}

void CurlTransport::Shared::reap() {
    std::unique_lock lock(pool_mutex_);
    while (!stopping_) {
        if (idle_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        std::vector<CURLM*> due;
        auto next = std::chrono::steady_clock::time_point::max();
        for (auto it = idle_.begin(); it != idle_.end();) {
            const auto end = it->until;
            if (end <= now) {
                due.push_back(it->multi);
                it = idle_.erase(it);
            } else {
                next = std::min(next, end);
                ++it;
            }
        }
        if (!due.empty()) {
            lock.unlock();
            for (CURLM* multi : due) curl_multi_cleanup(multi);
            lock.lock();
            // The pool may have changed while the mutex was free, so it is looked through again
            // before any sleep.
            continue;
        }
        // The pool is not empty and nothing was due, so next holds a real end time. An earlier
        // wake-up just goes round the loop.
        changed_.wait_until(lock, next);
    }
}

std::string origin_of(const std::string& url) {
    CURLU* parsed = curl_url();
    if (!parsed) return {};
    std::string origin;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
        origin = std::string(scheme) + "://" + host + ":" + port;
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    return origin;
}

bool connection_is_open(curl_socket_t fd, bool tls) {
    // poll reports hang-ups and errors unasked. Over TLS, POLLIN is not requested, so waiting
    // session tickets leave revents at 0 and the connection counts as open.
    pollfd watched{fd, static_cast<short>(tls ? POLLRDHUP : POLLIN | POLLRDHUP), 0};
    if (poll(&watched, 1, 0) < 0) return false;
    return (watched.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) == 0;
}

CurlTransport::CurlTransport() : CurlTransport(Options{}) {}

CurlTransport::CurlTransport(Options options)
    : shared_(std::make_unique<Shared>(std::move(options))) {}

// Defined here because destroying the unique_ptr needs the complete Shared.
CurlTransport::~CurlTransport() = default;

std::unique_ptr<HttpExchange> CurlTransport::start(HttpRequest request) {
    return std::make_unique<CurlExchange>(*shared_, std::move(request));
}

void CurlTransport::warm(const std::string& url) {
    const std::string origin = origin_of(url);
    // begin_warming comes last: once it succeeds, end_warming has to follow.
    if (origin.empty() || proxy_in_environment(origin) || !shared_->begin_warming(origin)) return;
    if (!shared_->keeps_live(origin)) {
        CurlExchange probe(*shared_, HttpRequest{"GET", url, {}, {}}, CurlExchange::Kind::warm_up);
        probe.connect(std::chrono::steady_clock::now() + shared_->options.warm_limit);
    }  // its multi handle, the connection in its cache, is back in the pool
    // Must come after the probe is gone: waiting exchanges wake here and look in the pool at once.
    shared_->end_warming(origin);
}

void CurlTransport::close_idle() {
    shared_->close_idle();
}

}  // namespace pelkora
