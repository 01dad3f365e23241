#include "gemini/winhttp/winhttp_exchange.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "gemini/winhttp/winhttp_error.hpp"
#include "gemini/winhttp/winhttp_transport.hpp"
#include "platform/windows/wide.hpp"
#include "util/wipe.hpp"

namespace pelkora {

namespace {

using std::chrono::steady_clock;
using Job = WinHttpExchange::Job;
using Completion = WinHttpExchange::Completion;

}  // namespace

// What the last asynchronous call gave: its status notification and, for
// data, the byte count, for an error, the failing call and its code.
struct WinHttpExchange::Completion {
    DWORD status = 0;
    DWORD count = 0;
    DWORD api = 0;
    DWORD error = 0;
    DWORD code = 0;                       // the head's status
    std::optional<std::uint64_t> length;  // the head's body length, if framed by one
};

namespace {

Completion failed_call(DWORD api, DWORD error) {
    Completion done;
    done.status = WINHTTP_CALLBACK_STATUS_REQUEST_ERROR;
    done.api = api;
    done.error = error;
    return done;
}

bool is_name_char(char c) {
    return c > ' ' && c < 0x7f && c != ':';
}
bool is_value_char(char c) {
    return (c >= ' ' && c < 0x7f) || c == '\t';
}

// WinHTTP takes headers as plain ASCII lines; anything else (a line break
// above all) must not reach the wire.
bool is_sendable(const std::pair<std::string, std::string>& header) {
    const auto& [name, value] = header;
    return !name.empty() && std::all_of(name.begin(), name.end(), is_name_char) &&
           std::all_of(value.begin(), value.end(), is_value_char);
}

const char* call_name(DWORD api) {
    switch (api) {
        case API_SEND_REQUEST:
            return "WinHttpSendRequest";
        case API_RECEIVE_RESPONSE:
            return "WinHttpReceiveResponse";
        case API_QUERY_DATA_AVAILABLE:
            return "WinHttpQueryDataAvailable";
        case API_READ_DATA:
            return "WinHttpReadData";
        default:
            return "WinHTTP";
    }
}

HttpFailure closed_failure() {
    return HttpFailure{false, "the exchange was cancelled"};
}

// The announced body length, when the body is framed by one.
std::optional<std::uint64_t> announced_length(HINTERNET request) {
    auto query = [&](DWORD what) -> std::optional<std::wstring> {
        wchar_t text[64];
        DWORD size = sizeof text;
        if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                                 WINHTTP_NO_HEADER_INDEX))
            return std::nullopt;
        return std::wstring(text, size / sizeof(wchar_t));
    };
    // With chunked framing a length header means nothing.
    if (query(WINHTTP_QUERY_TRANSFER_ENCODING)) return std::nullopt;
    const auto length = query(WINHTTP_QUERY_CONTENT_LENGTH);
    if (!length || length->empty() || length->size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (wchar_t c : *length) {
        if (c < L'0' || c > L'9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - L'0');
    }
    return value;
}

}  // namespace

struct WinHttpExchange::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool pending = false;  // an asynchronous call is under way
    Completion done;
    bool cancelled = false;

    // Calls for the driver thread, in order; Job::close is the last.
    std::deque<Job> jobs;
    std::condition_variable jobs_changed;

    // WinHTTP reads these while sending and writes the buffer while reading,
    // possibly after the exchange has gone.
    std::wstring headers;
    std::string body;
    std::unique_ptr<char[]> buffer{new char[WinHttpTransport::chunk_limit]};

    // The header lines hold the API key.
    ~Shared() { wipe(headers.data(), headers.capacity() * sizeof(wchar_t)); }
};

namespace {

using SharedRef = std::shared_ptr<WinHttpExchange::Shared>;

// Runs on WinHTTP's threads, or inside a call on the driver thread.
void CALLBACK on_status(HINTERNET request, DWORD_PTR context, DWORD status, LPVOID info,
                        DWORD length) {
    auto* ref = reinterpret_cast<SharedRef*>(context);
    if (!ref) return;
    if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
        delete ref;  // WinHTTP is done with the handle: nothing more arrives
        return;
    }
    Completion done;
    done.status = status;
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
            break;
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: {
            DWORD size = sizeof done.code;
            if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                     WINHTTP_HEADER_NAME_BY_INDEX, &done.code, &size,
                                     WINHTTP_NO_HEADER_INDEX)) {
                done = failed_call(API_RECEIVE_RESPONSE, GetLastError());
                break;
            }
            done.length = announced_length(request);
            break;
        }
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
            done.count = *static_cast<DWORD*>(info);
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            done.count = length;
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
            const auto* result = static_cast<WINHTTP_ASYNC_RESULT*>(info);
            done = failed_call(static_cast<DWORD>(result->dwResult), result->dwError);
            break;
        }
        default:
            return;
    }
    WinHttpExchange::Shared& shared = **ref;
    {
        std::lock_guard lock(shared.mutex);
        shared.done = done;
        shared.pending = false;
    }
    shared.changed.notify_all();
}

CancelSignal::Subscription wake_on(const CancelSignal* cancel, const SharedRef& shared) {
    if (!cancel) return {};
    return cancel->subscribe([shared] {
        {
            std::lock_guard lock(shared->mutex);
            shared->cancelled = true;
        }
        shared->changed.notify_all();
    });
}

// Makes every WinHTTP call of one exchange after the send, closing included,
// one at a time. Wine's WinHTTP may complete an "asynchronous" call inside
// the call, blocked on the socket; here that blocks only this thread, never
// the one that waits with a deadline. Closing after the last call also means
// no call can ever reach a handle value that was closed and given out again.
void drive(SharedRef shared, HINTERNET connect, HINTERNET request) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(shared->mutex);
            shared->jobs_changed.wait(lock, [&] { return !shared->jobs.empty(); });
            job = shared->jobs.front();
            shared->jobs.pop_front();
        }
        if (job.kind == Job::close) {
            // Asynchronous: a call under way ends with a cancellation error
            // that only the shared block still sees.
            WinHttpCloseHandle(request);
            WinHttpCloseHandle(connect);
            return;
        }
        BOOL ok = FALSE;
        DWORD api = 0;
        switch (job.kind) {
            case Job::receive:
                api = API_RECEIVE_RESPONSE;
                ok = WinHttpReceiveResponse(request, nullptr);
                break;
            case Job::query:
                api = API_QUERY_DATA_AVAILABLE;
                ok = WinHttpQueryDataAvailable(request, nullptr);
                break;
            case Job::read:
                api = API_READ_DATA;
                ok = WinHttpReadData(request, shared->buffer.get(), job.count, nullptr);
                break;
            case Job::close:
                break;
        }
        if (ok) continue;
        // Refused at once: no notification follows, so report it here.
        const DWORD error = GetLastError();
        {
            std::lock_guard lock(shared->mutex);
            shared->done = failed_call(api, error);
            shared->pending = false;
        }
        shared->changed.notify_all();
    }
}

}  // namespace

WinHttpExchange::WinHttpExchange(HINTERNET session, HttpRequest request)
    : shared_(std::make_shared<Shared>()) {
    start(session, std::move(request));
}

WinHttpExchange::WinHttpExchange(std::string error) : failure_{false, std::move(error)} {}

WinHttpExchange::~WinHttpExchange() {
    close();
}

void WinHttpExchange::start(HINTERNET session, HttpRequest request) {
    if (request.method != "GET" && request.method != "POST")
        return fail({false, "unsupported method"});
    // The request's header values (the key's among them) are wiped however
    // this ends; their lines are written ASCII to wide in place into a
    // buffer sized once, as a growing string would free the key unwiped.
    struct WipeHeaders {
        HttpRequest& request;
        ~WipeHeaders() {
            for (auto& header : request.headers) wipe(header.second);
        }
    } const wipe_headers{request};
    std::size_t length = 0;
    for (const auto& header : request.headers) {
        if (!is_sendable(header)) return fail({false, "a header cannot be sent"});
        length += header.first.size() + 2 + header.second.size() + 2;
    }
    std::wstring& lines = shared_->headers;
    lines.reserve(length);
    const auto append = [&](std::string_view ascii) {
        for (char c : ascii) lines.push_back(static_cast<wchar_t>(c));
    };
    for (const auto& [name, value] : request.headers) {
        append(name);
        append(":");
        if (!value.empty()) {
            append(" ");
            append(value);
        }
        append("\r\n");
    }

    const std::wstring url = win::widen(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength =
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (url.empty() || request.url.find('\0') != std::string::npos ||
        !WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
        return fail({false, "the request address cannot be used"});
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    if ((!secure && parts.nScheme != INTERNET_SCHEME_HTTP) || parts.dwHostNameLength == 0)
        return fail({false, "the request address cannot be used"});
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
    object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (object.empty()) object = L"/";

    connect_ = WinHttpConnect(session, host.c_str(), parts.nPort, 0);
    if (!connect_) return fail(winhttp_failure("WinHttpConnect", GetLastError()));
    const std::wstring method = win::widen(request.method);
    request_ =
        WinHttpOpenRequest(connect_, method.c_str(), object.c_str(), nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
    if (!request_) return fail(winhttp_failure("WinHttpOpenRequest", GetLastError()));

    // Like the other transport: a redirect is the caller's answer, and the
    // key header must never follow one elsewhere.
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
    if (!WinHttpSetOption(request_, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features))
        return fail(winhttp_failure("WinHttpSetOption", GetLastError()));

    // From here WinHTTP owns one reference to the shared block and drops it
    // when it reports the handle closed.
    auto* ref = new SharedRef(shared_);
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(ref);
    if (!WinHttpSetOption(request_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
        WinHttpSetStatusCallback(
            request_, on_status,
            WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
            0) == WINHTTP_INVALID_STATUS_CALLBACK) {
        const DWORD error = GetLastError();
        WinHttpCloseHandle(request_);  // no callback registered: no closing notice
        request_ = nullptr;
        delete ref;
        return fail(winhttp_failure("WinHttpSetStatusCallback", error));
    }

    shared_->body = std::move(request.body);
    const std::wstring& headers = shared_->headers;
    const std::string& body = shared_->body;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->pending = true;
    }
    step_ = Step::sending;
    // The notification may arrive before the call returns.
    if (!WinHttpSendRequest(
            request_, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
            static_cast<DWORD>(headers.size()),
            body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data()),
            static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), context)) {
        fail(winhttp_failure("WinHttpSendRequest", GetLastError()));
        std::lock_guard lock(shared_->mutex);
        shared_->pending = false;
    }
    try {
        std::thread(drive, shared_, connect_, request_).detach();
        request_ = connect_ = nullptr;  // the driver's now
        driven_ = true;
    } catch (const std::system_error&) {
        fail({false, "no thread for the exchange"});
    }
}

void WinHttpExchange::post(Job job) {
    {
        std::lock_guard lock(shared_->mutex);
        if (job.kind != Job::close) {
            shared_->pending = true;
            shared_->done = {};
        }
        shared_->jobs.push_back(job);
    }
    shared_->jobs_changed.notify_all();
}

void WinHttpExchange::fail(HttpFailure failure) {
    failure_ = std::move(failure);
    step_ = Step::failed;
}

void WinHttpExchange::close() {
    if (driven_) {
        post(Job{Job::close});
        driven_ = false;
        return;
    }
    if (request_) WinHttpCloseHandle(request_);
    if (connect_) WinHttpCloseHandle(connect_);
    request_ = connect_ = nullptr;
}

WinHttpExchange::Woke WinHttpExchange::wait(Deadline deadline) {
    std::unique_lock lock(shared_->mutex);
    for (;;) {
        if (shared_->cancelled) return Woke::cancelled;
        if (!shared_->pending) return Woke::completed;
        const auto now = steady_clock::now();
        if (now >= deadline) return Woke::deadline;
        // Slices keep a far-off deadline from overflowing the clock conversion.
        shared_->changed.wait_until(lock, std::min(deadline, now + std::chrono::seconds(10)));
    }
}

template <class Wait>
std::optional<Completion> WinHttpExchange::finish_call(Deadline deadline, Wait& instead) {
    switch (wait(deadline)) {
        case Woke::cancelled:
            close();
            step_ = Step::closed;
            instead = HttpCancelled{};
            return std::nullopt;
        case Woke::deadline:
            instead = HttpDeadline{};
            return std::nullopt;
        case Woke::completed:
            break;
    }
    Completion done;
    {
        std::lock_guard lock(shared_->mutex);
        done = shared_->done;
    }
    if (done.status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
        fail(winhttp_failure(call_name(done.api), done.error));
        instead = failure_;
        return std::nullopt;
    }
    return done;
}

HeadWait WinHttpExchange::wait_head(Deadline deadline, const CancelSignal* cancel) {
    if (step_ == Step::failed) return failure_;
    if (step_ == Step::closed) return closed_failure();
    const auto wake = wake_on(cancel, shared_);
    for (;;) {
        if (step_ != Step::sending && step_ != Step::receiving) return HttpHead{status_};
        HeadWait instead;
        const auto done = finish_call(deadline, instead);
        if (!done) return instead;
        if (step_ == Step::sending) {
            step_ = Step::receiving;
            post(Job{Job::receive});
            continue;
        }
        // The callback read the status and length with the head.
        if (done->code >= 100 && done->code < 200) {
            post(Job{Job::receive});  // an interim head: the real one follows
            continue;
        }
        status_ = static_cast<std::uint16_t>(std::min<DWORD>(done->code, 65535));
        expected_length_ = done->length;
        step_ = Step::body;
    }
}

ChunkWait WinHttpExchange::next_chunk(Deadline deadline, const CancelSignal* cancel) {
    switch (step_) {
        case Step::sending:
        case Step::receiving:
            return HttpFailure{false, "no response head yet"};
        case Step::failed:
            return failure_;
        case Step::closed:
            return closed_failure();
        case Step::ended:
            return HttpEnd{};
        default:
            break;
    }
    const auto wake = wake_on(cancel, shared_);
    for (;;) {
        if (step_ == Step::body) {
            step_ = Step::querying;
            post(Job{Job::query});
        }
        ChunkWait instead;
        const auto done = finish_call(deadline, instead);
        if (!done) return instead;
        if (done->count == 0) {
            // Wine's WinHTTP reports a connection closed mid-body as the end.
            if (expected_length_ && received_ < *expected_length_) {
                fail({false, "the connection ended before the whole body came"});
                return failure_;
            }
            step_ = Step::ended;
            return HttpEnd{};
        }
        if (step_ == Step::querying) {
            step_ = Step::reading;
            post(Job{Job::read, std::min<DWORD>(done->count, WinHttpTransport::chunk_limit)});
            continue;
        }
        step_ = Step::body;
        received_ += done->count;
        return HttpChunk{std::string(shared_->buffer.get(), done->count)};
    }
}

}  // namespace pelkora
