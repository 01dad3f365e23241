#include "gemini/curl/curl_exchange.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>

#include "util/wipe.hpp"

namespace pelkora {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A header line must not be able to smuggle another line into the request.
bool is_safe_header_text(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

int poll_timeout_ms(Deadline deadline) {
    const auto now = steady_clock::now();
    if (deadline <= now) return 0;
    // Capped so a far-off deadline cannot overflow; the caller loops.
    constexpr auto cap = milliseconds(10'000);
    const auto left = deadline - now;
    if (left >= cap) return static_cast<int>(cap.count());
    return static_cast<int>(std::chrono::ceil<milliseconds>(left).count());
}

// A warm-up's URL: the same scheme, host and port, the root path (it is
// never sent).
std::string root_url(const std::string& origin) {
    return origin.empty() ? std::string() : origin + "/";
}

}  // namespace

std::size_t CurlExchange::read_nothing(char*, std::size_t, std::size_t, void*) {
    return 0;
}

CurlExchange::CurlExchange(CurlTransport::Shared& shared, HttpRequest request, Kind kind)
    : shared_(shared), request_(std::move(request)), kind_(kind) {
    origin_ = origin_of(request_.url);
    if (kind_ == Kind::warm_up) request_.url = root_url(origin_);
    ready_ = set_up();
    if (!ready_ && setup_error_.empty()) setup_error_ = "the request could not be set up";
}

CurlExchange::~CurlExchange() {
    // Removing an unfinished transfer closes its connection; a finished one
    // leaves it in the multi handle's cache for the next exchange.
    curl_socket_t kept = warmed_;
    if (added_ && finished_ && result_ == CURLE_OK && kind_ == Kind::request)
        curl_easy_getinfo(easy_, CURLINFO_ACTIVESOCKET, &kept);
    if (added_) curl_multi_remove_handle(multi_, easy_);
    if (easy_) curl_easy_cleanup(easy_);
    // The headers carry the API key.
    for (curl_slist* item = headers_; item != nullptr; item = item->next)
        if (item->data) wipe(item->data, std::strlen(item->data));
    curl_slist_free_all(headers_);
    for (auto& header : request_.headers) wipe(header.second);
    // A connection made at a press waits less long for its run than one a
    // run has used: a server soon drops a connection that said nothing.
    const auto keep =
        kind_ == Kind::warm_up ? shared_.options.keep_unused : shared_.options.keep_idle;
    if (multi_) shared_.give_back_multi(multi_, std::move(origin_), kept, keep);
}

bool CurlExchange::set_up() {
    easy_ = shared_.global_ok ? curl_easy_init() : nullptr;
    if (!easy_) return false;

    for (const auto& [name, value] : request_.headers) {
        if (name.empty() || !is_safe_header_text(name) || !is_safe_header_text(value)) {
            setup_error_ = "a header cannot be sent";
            return false;
        }
        // "name;" is curl's way to send a header with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        const WipeOnExit wipe_line(line);
        curl_slist* grown = curl_slist_append(headers_, line.c_str());
        if (!grown) return false;
        headers_ = grown;
    }
    // The body is small and sent whole; waiting for "100 Continue" only
    // adds a round trip.
    curl_slist* grown = curl_slist_append(headers_, "Expect:");
    if (!grown) return false;
    headers_ = grown;

    bool ok = curl_easy_setopt(easy_, CURLOPT_URL, request_.url.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(easy_, CURLOPT_SHARE, shared_.share) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    // Otherwise removing a transfer that is still resolving its host name
    // waits for the lookup thread, and a cancelled call hangs for seconds.
    ok = ok && curl_easy_setopt(easy_, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    // HTTP/1.1 keeps pausing the body plain TCP flow control; libcurl 7.8x
    // has known stalls when pausing HTTP/2 streams, and one streamed answer
    // at a time gains nothing from multiplexing.
    ok = ok &&
         curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1}) == CURLE_OK;
    // An empty proxy overrides http_proxy, all_proxy and the rest.
    if (request_.direct) ok = ok && curl_easy_setopt(easy_, CURLOPT_PROXY, "") == CURLE_OK;
    // A proxy's CONNECT answer must not pass for the server's head.
    ok = ok && curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_) == CURLE_OK;
    ok =
        ok && curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlExchange::on_header) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlExchange::on_write) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_text_) == CURLE_OK;
    if (request_.method == "POST") {
        ok = ok && curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE,
                                    static_cast<curl_off_t>(request_.body.size())) == CURLE_OK;
        ok = ok && curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request_.body.data()) == CURLE_OK;
    } else if (request_.method == "GET") {
        ok = ok && curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    } else {
        setup_error_ = "unsupported method";
        return false;
    }
    ok = ok && set_up_connection();
    if (!ok) {
        setup_error_ = "the request address or options were refused";
        return false;
    }
    return true;
}

bool CurlExchange::set_up_connection() {
    bool ok = true;
    if (!shared_.options.ca_file.empty())
        ok = curl_easy_setopt(easy_, CURLOPT_CAINFO, shared_.options.ca_file.c_str()) == CURLE_OK;
    if (kind_ == Kind::request) return ok;
    ok = ok && curl_easy_setopt(easy_, CURLOPT_POST, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{-1}) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy_, CURLOPT_READFUNCTION, &read_nothing) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy_, CURLOPT_READDATA, this) == CURLE_OK;
    ok = ok &&
         curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_0}) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy_, CURLOPT_SSL_ENABLE_ALPN, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                                static_cast<long>(shared_.options.warm_limit.count())) == CURLE_OK;
    return ok;
}

bool CurlExchange::attach(Deadline deadline, const CancelSignal* cancel) {
    if (added_) return true;
    if (!ready_) return false;
    // A warm-up waits for none: the one under way for its server is itself.
    const Deadline wait_until = kind_ == Kind::warm_up ? steady_clock::now() : deadline;
    if (!multi_) multi_ = shared_.take_multi(origin_, wait_until, cancel);
    if (!multi_) return false;
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return false;
    added_ = true;
    return true;
}

bool CurlExchange::connect(Deadline deadline) {
    if (!attach(deadline, nullptr)) return false;
    for (;;) {
        if (!perform()) return false;
        if (finished_) {
            // Refused as it should be; anything else is a connection that
            // failed (or, were libcurl ever to write such a request, one
            // not to keep).
            if (result_ != CURLE_UPLOAD_FAILED) return false;
            // The connection's socket, while it is still in the cache.
            curl_easy_getinfo(easy_, CURLINFO_ACTIVESOCKET, &warmed_);
            return warmed_ != CURL_SOCKET_BAD;
        }
        if (steady_clock::now() >= deadline) return false;
        sleep(deadline);
    }
}

bool CurlExchange::perform() {
    int running = 0;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) return false;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
            finished_ = true;
            result_ = msg->data.result;
        }
    }
    return true;
}

void CurlExchange::sleep(Deadline deadline) {
    curl_multi_poll(multi_, nullptr, 0, poll_timeout_ms(deadline), nullptr);
}

HttpFailure CurlExchange::failure() const {
    HttpFailure f;
    f.timeout = result_ == CURLE_OPERATION_TIMEDOUT;
    f.message =
        error_text_[0] ? std::string(error_text_) : std::string(curl_easy_strerror(result_));
    return f;
}

HeadWait CurlExchange::wait_head(Deadline deadline, const CancelSignal* cancel) {
    if (!ready_) return HttpFailure{false, setup_error_};
    if (!attach(deadline, cancel)) {
        if (cancel && cancel->fired()) return HttpCancelled{};
        if (steady_clock::now() >= deadline) return HttpDeadline{};
        return HttpFailure{false, "the request could not be set up"};
    }
    CancelSignal::Subscription wake;
    if (cancel) wake = cancel->subscribe([multi = multi_] { curl_multi_wakeup(multi); });
    for (;;) {
        if (cancel && cancel->fired()) return HttpCancelled{};
        if (!head_done_ && !finished_ && !perform()) return HttpFailure{false, "curl multi error"};
        if (head_done_) return HttpHead{status_};
        if (finished_) {
            if (result_ == CURLE_OK)
                return HttpFailure{false, "the connection ended before a response"};
            return failure();
        }
        if (steady_clock::now() >= deadline) return HttpDeadline{};
        sleep(deadline);
    }
}

ChunkWait CurlExchange::next_chunk(Deadline deadline, const CancelSignal* cancel) {
    if (!head_done_) return HttpFailure{false, "no response head yet"};
    CancelSignal::Subscription wake;
    if (cancel) wake = cancel->subscribe([multi = multi_] { curl_multi_wakeup(multi); });
    for (;;) {
        if (cancel && cancel->fired()) return HttpCancelled{};
        if (!queue_.empty()) {
            HttpChunk chunk{std::move(queue_)};
            queue_.clear();
            if (paused_) {
                // May deliver the held-back bytes into the queue at once.
                paused_ = false;
                curl_easy_pause(easy_, CURLPAUSE_CONT);
            }
            return chunk;
        }
        if (finished_) {
            if (result_ == CURLE_OK) return HttpEnd{};
            return failure();
        }
        if (!perform()) return HttpFailure{false, "curl multi error"};
        if (!queue_.empty() || finished_) continue;
        if (steady_clock::now() >= deadline) return HttpDeadline{};
        sleep(deadline);
    }
}

std::size_t CurlExchange::on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto* ex = static_cast<CurlExchange*>(self);
    const std::size_t n = size * count;
    if (ex->head_done_) return n;  // trailers after a chunked body
    const std::string_view line(data, n);
    if (line == "\r\n" || line == "\n") {
        long code = 0;
        curl_easy_getinfo(ex->easy_, CURLINFO_RESPONSE_CODE, &code);
        // An interim 1xx head is followed by the real one.
        if (code >= 100 && code < 200) return n;
        ex->status_ = static_cast<std::uint16_t>(std::clamp(code, 0L, 65535L));
        ex->head_done_ = true;
    }
    return n;
}

std::size_t CurlExchange::on_write(char* data, std::size_t size, std::size_t count, void* self) {
    auto* ex = static_cast<CurlExchange*>(self);
    // Hold the transfer until the reader drains the queue, so memory stays
    // bounded whatever the body size. curl keeps the refused bytes.
    if (ex->queue_.size() >= CurlTransport::queue_limit) {
        ex->paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    const std::size_t n = size * count;
    ex->queue_.append(data, n);
    return n;
}

}  // namespace pelkora
