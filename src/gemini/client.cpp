#include "gemini/client.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "gemini/sse.hpp"
#include "util/text.hpp"

namespace pelkora {

namespace {

using std::chrono::steady_clock;

constexpr int max_attempts = 3;

// The error body is read without the call's timer, but a server that never
// finishes it must not hold the call forever, nor fill memory: the whole body
// must come within the silence limit (a trickle would reset a per-chunk wait
// for ever) and only this much is kept.
constexpr std::size_t max_error_body = 1024 * 1024;

GeminiError error_of(ErrorKind kind, std::string detail = {}) {
    return {kind, std::move(detail)};
}

GeminiError transport_error(const HttpFailure& failure) {
    return error_of(failure.timeout ? ErrorKind::timeout : ErrorKind::network);
}

// How one attempt ended, short of a classified error.
struct Finished {
    bool truncated = false;
};
struct Cancelled {};
using AttemptEnd = std::variant<Finished, Cancelled, GeminiError>;

// Reading failure of any sort gives the empty text.
std::string read_error_body(HttpExchange& exchange, std::chrono::milliseconds silence) {
    std::string body;
    const Deadline deadline = steady_clock::now() + silence;
    for (;;) {
        ChunkWait wait = exchange.next_chunk(deadline, nullptr);
        if (auto* chunk = std::get_if<HttpChunk>(&wait)) {
            body += chunk->bytes;
            if (body.size() >= max_error_body) {
                body.resize(max_error_body);
                break;
            }
            continue;
        }
        if (std::holds_alternative<HttpEnd>(wait)) break;
        return {};
    }
    return to_valid_utf8(body);
}

std::string api_error_body(std::string_view message) {
    nlohmann::json doc = {{"error", {{"message", message}}}};
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

class Attempt {
public:
    Attempt(HttpTransport& transport, const CallLimits& limits, const Clock& now,
            const CancelSignal& cancel, const StreamSink& sink)
        : transport_(transport),
          limits_(limits),
          now_(now),
          cancel_(cancel),
          sink_(sink),
          stream_left_(limits.stream_bytes) {}

    AttemptEnd run(HttpRequest http) {
        auto exchange = transport_.start(std::move(http));
        HeadWait head = exchange->wait_head(steady_clock::now() + limits_.head, &cancel_);
        if (std::holds_alternative<HttpCancelled>(head)) return Cancelled{};
        if (std::holds_alternative<HttpDeadline>(head)) return error_of(ErrorKind::timeout);
        if (auto* failure = std::get_if<HttpFailure>(&head)) return transport_error(*failure);

        const std::uint16_t status = std::get<HttpHead>(head).status;
        if (status != 200) {
            const std::string body = read_error_body(*exchange, limits_.silence);
            return classify_http_error(status, body, now_());
        }
        return stream(*exchange);
    }

private:
    AttemptEnd stream(HttpExchange& exchange) {
        SseReader reader;
        bool truncated = false;
        for (;;) {
            ChunkWait wait = exchange.next_chunk(steady_clock::now() + limits_.silence, &cancel_);
            if (std::holds_alternative<HttpCancelled>(wait)) return Cancelled{};
            if (std::holds_alternative<HttpDeadline>(wait)) return error_of(ErrorKind::timeout);
            if (auto* failure = std::get_if<HttpFailure>(&wait)) return transport_error(*failure);
            if (std::holds_alternative<HttpEnd>(wait)) {
                reader.end();
                sink_(event::Done{});
                return Finished{truncated};
            }
            std::string& bytes = std::get<HttpChunk>(wait).bytes;
            // A stream that never ends would hold the run and its memory for
            // ever: it is cut off where the limit falls. The events before
            // that stand; the rest is never read and the connection goes.
            const bool over = bytes.size() > stream_left_;
            if (over) bytes.resize(stream_left_);
            stream_left_ -= bytes.size();
            for (const std::string& data : reader.push(bytes)) {
                for (StreamItem& item : parse_event(data)) {
                    if (auto error = handle(item, truncated)) return std::move(*error);
                }
            }
            if (over) return Finished{true};
        }
    }

    // An error ends the attempt and drops the items after it.
    std::optional<GeminiError> handle(StreamItem& item, bool& truncated) {
        if (auto* text = std::get_if<item::Text>(&item)) {
            sink_(std::move(*text));
        } else if (auto* sources = std::get_if<item::Sources>(&item)) {
            sink_(std::move(*sources));
        } else if (std::holds_alternative<item::Truncated>(item)) {
            truncated = true;
        } else if (auto* blocked = std::get_if<item::Blocked>(&item)) {
            return error_of(ErrorKind::blocked, blocked->reason);
        } else if (auto* api = std::get_if<item::ApiError>(&item)) {
            return classify_http_error(api->code, api_error_body(api->message), now_());
        }
        return std::nullopt;
    }

    HttpTransport& transport_;
    const CallLimits& limits_;
    const Clock& now_;
    const CancelSignal& cancel_;
    const StreamSink& sink_;
    std::size_t stream_left_;  // shared by the call's attempts
};

}  // namespace

GeminiClient::GeminiClient(HttpTransport& transport, std::string base, CallLimits limits, Clock now)
    : transport_(transport), base_(std::move(base)), limits_(limits), now_(std::move(now)) {}

Result<CallOutcome, GeminiError> GeminiClient::stream_generate(std::string_view api_key,
                                                               const GenerateRequest& request,
                                                               const CancelSignal& cancel,
                                                               const StreamSink& sink) {
    GenerateRequest current = request;
    CallOutcome outcome;
    Attempt attempt(transport_, limits_, now_, cancel, sink);

    for (int n = 1;; ++n) {
        // A cancel that came while an error body was read must not cost
        // another request.
        if (cancel.fired()) return outcome;
        AttemptEnd end;
        auto url = generate_url(base_, current.model);
        if (!url || !is_valid_header_value(api_key)) {
            // Nothing is sent: the address or the key cannot go on the wire.
            end = error_of(ErrorKind::network);
        } else {
            HttpRequest http{"POST", std::move(url).value(), key_headers(api_key, true),
                             build_request_body(current)};
            end = attempt.run(std::move(http));
        }

        if (auto* finished = std::get_if<Finished>(&end)) {
            outcome.truncated = finished->truncated;
            return outcome;
        }
        if (std::holds_alternative<Cancelled>(end)) {
            // The caller knows it cancelled; what was shown stays.
            outcome.truncated = false;
            return outcome;
        }

        GeminiError error = std::get<GeminiError>(std::move(end));
        const bool refused_quota =
            error.kind == ErrorKind::quota_daily || error.kind == ErrorKind::rate_limited;
        if (refused_quota && current.use_search) {
            current.use_search = false;
            outcome.fallbacks.push_back(Fallback::SearchDropped);
        } else if (error.kind == ErrorKind::thinking && current.minimal_thinking) {
            current.minimal_thinking = false;
            outcome.fallbacks.push_back(Fallback::ThinkingDropped);
        } else {
            return fail(std::move(error));
        }
        if (n >= max_attempts) return fail(error_of(ErrorKind::other, "per daug bandymų"));
    }
}

}  // namespace pelkora
