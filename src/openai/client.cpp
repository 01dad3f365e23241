/*
 * Talks to a chat-completions server: streams one answer into a sink, and fetches the model list
 * to show it or to recognise the server. Both calls first have target_for check the address and
 * key, so a refused one never starts an exchange. A streamed answer then passes the head wait, the
 * status check and Stream, which turns chunks into SSE events, events into items, and items into
 * sink text by way of ThinkFilter. list_models and speaks_protocol share fetch_models and
 * model_ids. Failures come back as ChatError values, while a cancelled stream counts as success.
 */
#include "openai/client.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <variant>

#include "gemini/sse.hpp"
#include "openai/parse_chat.hpp"
#include "openai/request.hpp"
#include "openai/think_filter.hpp"
#include "util/text.hpp"
#include "util/wipe.hpp"

namespace pelkora {

namespace {

using std::chrono::steady_clock;

// An error body is cut at this size and still used; a model list past its own limit below fails
// the call instead, since half a JSON document can't be parsed.
constexpr std::size_t max_error_body = 1024 * 1024;
constexpr std::size_t max_list_body = 16 * 1024 * 1024;
// A server on this port is taken for Ollama, which turns a missing model into the advice to pull
// it.
constexpr unsigned ollama_port = 11434;

// The key's header is wiped on every way out, a call that never went
// included.
struct Target {
    // Three is the most a call here carries: authorization, content-type and accept. Adding a
    // fourth header means raising the reserve, or the list would grow after the key is in it.
    explicit Target(ServerAddress where) : address(std::move(where)) {
        // Room for the call's own headers too: a list that grows frees its
        // old block, and a short key lives inside that block.
        headers.reserve(3);
    }
    // Move construction hands over the vector's block itself, so the source is left with no
    // headers and its destructor has nothing to wipe.
    Target(Target&&) = default;
    Target& operator=(Target&&) = default;
    ~Target() {
        for (auto& header : headers) wipe(header.second);
    }

    ServerAddress address;
    std::vector<std::pair<std::string, std::string>> headers;
    bool direct = false;  // past any proxy
};

// Where the call may go and with which headers; nothing is sent otherwise.
Result<Target, ChatError> target_for(std::string_view base, std::string_view key) {
    auto address = parse_server_address(base);
    if (!address) return fail(ChatError{ChatErrorKind::bad_address, {}});
    Target target(std::move(*address));
    // An empty key skips both checks and adds no header, so an address that may not carry a key
    // can still be called without one.
    if (!key.empty()) {
        if (!is_valid_header_value(key)) return fail(ChatError{ChatErrorKind::bad_key, {}});
        if (!key_may_travel(target.address)) return fail(ChatError{ChatErrorKind::key_unsafe, {}});
        target.headers.emplace_back("authorization", joined_secret("Bearer ", key));
    }
    target.direct = must_go_direct(target.address, !key.empty());
    return target;
}

// Rounds up to whole seconds, so a limit below one second is not shown as 0: 1500 ms gives (1500 +
// 999) / 1000 = 2, 180000 ms gives 180, and 1 ms gives 1.
std::string seconds(std::chrono::milliseconds limit) {
    return std::to_string((limit.count() + 999) / 1000);
}

ChatError timeout_after(std::chrono::milliseconds limit) {
    return {ChatErrorKind::timeout, seconds(limit)};
}

ChatError transport_error(const HttpFailure& failure, const ServerAddress& address,
                          std::chrono::milliseconds limit) {
    // Timeout comes first, because a local server that is merely slow must not be reported as not
    // running.
    if (failure.timeout) return timeout_after(limit);
    if (is_local_host(address.host)) return {ChatErrorKind::not_running, {}};
    return {ChatErrorKind::network, {}};
}

// The error body within the silence limit, at most max_error_body of it;
// any failure gives what came so far.
std::string read_error_body(HttpExchange& exchange, std::chrono::milliseconds silence) {
    std::string body;
    // Set once before the loop, so the limit covers the whole body; a server that trickles bytes
    // can't stretch it.
    const Deadline deadline = steady_clock::now() + silence;
    for (;;) {
        ChunkWait wait = exchange.next_chunk(deadline, nullptr);
        auto* chunk = std::get_if<HttpChunk>(&wait);
        if (!chunk) break;
        body += chunk->bytes;
        if (body.size() >= max_error_body) {
            body.resize(max_error_body);
            break;
        }
    }
    // The cut above counts bytes and may split a character, so the conversion has to come after
    // it.
    return to_valid_utf8(body);
}

// usable tells a valid but empty list from a document that is no model list; both return no ids.
// Entries that are not objects, or whose id is absent, empty or not a string, are skipped without
// spoiling the rest.
std::vector<std::string> model_ids(const nlohmann::json& doc, bool& usable) {
    std::vector<std::string> ids;
    usable = false;
    if (!doc.is_object()) return ids;
    const auto data = doc.find("data");
    // Ollama with no model pulled lists "data": null.
    if (data != doc.end() && data->is_null()) {
        usable = true;
        return ids;
    }
    if (data == doc.end() || !data->is_array()) return ids;
    usable = true;
    for (const auto& model : *data) {
        if (!model.is_object()) continue;
        const auto id = model.find("id");
        if (id != model.end() && id->is_string() && !id->get_ref<const std::string&>().empty())
            ids.push_back(id->get<std::string>());
    }
    // unique drops only neighbouring duplicates, so the sort must come first: b, a, b becomes a,
    // b, b and then a, b.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// Reads one response body to its end and keeps what was learnt on the way in four flags. It holds
// references to the exchange, limits, cancel signal and sink, so these must outlive it, and run()
// is meant for a single call, since the flags and the filter are not reset.
class Stream {
public:
    Stream(HttpExchange& exchange, const CallLimits& limits, const CancelSignal& cancel,
           const StreamSink& sink, bool think_unopened)
        : exchange_(exchange),
          limits_(limits),
          cancel_(cancel),
          sink_(sink),
          thinking_(think_unopened) {}

    Result<CallOutcome, ChatError> run() {
        SseReader reader;
        std::size_t left = limits_.stream_bytes;
        for (;;) {
            // The deadline is renewed for each chunk: it bounds the silence between chunks, not
            // the length of the answer.
            ChunkWait wait = exchange_.next_chunk(steady_clock::now() + limits_.silence, &cancel_);
            // Returns without done(), so the sink gets no event::Done and the text held by the
            // filter is not shown.
            if (std::holds_alternative<HttpCancelled>(wait)) return CallOutcome{};
            if (std::holds_alternative<HttpDeadline>(wait))
                return fail(timeout_after(limits_.silence));
            if (auto* failure = std::get_if<HttpFailure>(&wait)) {
                if (failure->timeout) return fail(timeout_after(limits_.silence));
                return fail(ChatError{ChatErrorKind::cut, {}});
            }
            if (std::holds_alternative<HttpEnd>(wait)) {
                reader.end();
                // No event was accepted before the end, for example an ordinary web page sent with
                // status 200.
                if (!recognised_) return fail(ChatError{ChatErrorKind::not_protocol, {}});
                // Without [DONE] or a finish reason the connection was cut
                // mid-answer: what came is shown, never pasted, and not
                // blamed on the answer's length.
                if (!finished_) interrupted_ = true;
                return done(finished_);
            }
            std::string& bytes = std::get<HttpChunk>(wait).bytes;
            // The part that still fits is parsed before the stream is given up: with 10 bytes
            // left, a chunk of 16 is cut to 10 and left becomes 0. A chunk of exactly 10 is not
            // over; the next one with any bytes is.
            const bool over = bytes.size() > left;
            if (over) bytes.resize(left);
            left -= bytes.size();
            for (const SseFields& fields : reader.push_fields(bytes)) {
                // llama.cpp's 2025 builds write a failure as an "error" field.
                if (!fields.error.empty()) return fail(stream_error(error_field(fields.error)));
                ChatEvent event = read_chat_event(fields.data);
                // Tested before recognised_ is set, so a foreign event can't make the stream count
                // as this protocol.
                if (event.foreign) return fail(ChatError{ChatErrorKind::not_protocol, {}});
                recognised_ = true;
                // Items are handled in the order given, and a return here drops those after it, so
                // text ahead of an error or chat::Done has already reached the sink.
                for (ChatItem& item : event.items) {
                    if (auto* text = std::get_if<item::Text>(&item)) {
                        show(thinking_.push(text->text));
                    } else if (std::holds_alternative<chat::Reasoning>(item)) {
                        // Tells the filter that the server sends its reasoning apart from the
                        // text; whatever the filter releases in answer is shown.
                        show(thinking_.thinking_apart());
                    } else if (auto* cut = std::get_if<chat::Cut>(&item)) {
                        return fail(
                            ChatError{ChatErrorKind::server_cut, server_words(cut->reason, 60)});
                    } else if (std::holds_alternative<item::Truncated>(item)) {
                        // Both flags are needed: finished_ keeps the end of the connection from
                        // counting as an interruption, and truncated_ makes done() pass false to
                        // the filter.
                        truncated_ = true;
                        finished_ = true;
                    } else if (std::holds_alternative<chat::Finish>(item)) {
                        // A finish reason does not end the loop; reading goes on until chat::Done,
                        // the end of the body or a failure.
                        finished_ = true;
                    } else if (std::holds_alternative<item::Blocked>(item)) {
                        return fail(ChatError{ChatErrorKind::blocked, {}});
                    } else if (auto* error = std::get_if<chat::Error>(&item)) {
                        return fail(stream_error(*error));
                    } else if (std::holds_alternative<chat::Done>(item)) {
                        return done(true);
                    }
                }
            }
            if (over) {
                // Checked after the events of the shortened chunk, so a chat::Done or an error
                // among them wins. This way out bypasses done(): no event::Done is sent and the
                // filter is not finished.
                truncated_ = true;
                return outcome();
            }
        }
    }

private:
    static ChatError stream_error(const chat::Error& error) {
        return {ChatErrorKind::stream_error, server_words(error.message)};
    }

    // The filter may give nothing back while it holds text; the sink is spared such empty events.
    void show(std::string text) {
        if (!text.empty()) sink_(event::Text{std::move(text)});
    }

    // What the filter held back is the answer only when the server said
    // the answer was whole ([DONE], or a finish reason other than "length").
    CallOutcome done(bool said_done) {
        // The last text must go out before event::Done, which closes the answer for the sink.
        show(thinking_.finish(said_done && !truncated_));
        sink_(event::Done{});
        return outcome();
    }

    CallOutcome outcome() const {
        CallOutcome out;
        out.truncated = truncated_;
        out.interrupted = interrupted_;
        return out;
    }

    HttpExchange& exchange_;
    const CallLimits& limits_;
    const CancelSignal& cancel_;
    const StreamSink& sink_;
    bool recognised_ = false;
    bool finished_ = false;
    bool truncated_ = false;
    bool interrupted_ = false;
    ThinkFilter thinking_;
};

}  // namespace

CallLimits chat_call_limits() {
    CallLimits limits;
    limits.head = CHAT_HEAD_LIMIT;
    return limits;
}

ChatClient::ChatClient(HttpTransport& transport, std::string base, CallLimits limits)
    : transport_(transport), base_(std::move(base)), limits_(limits) {}

Result<CallOutcome, ChatError> ChatClient::stream_generate(std::string_view api_key,
                                                           const GenerateRequest& request,
                                                           const CancelSignal& cancel,
                                                           const StreamSink& sink) {
    // The address and key are judged before the cancel signal and the model, so a wrong setting is
    // reported even when the call was already cancelled.
    auto target = target_for(base_, api_key);
    if (!target) return fail(target.error());
    if (cancel.fired()) return CallOutcome{};
    // An empty model would come back as a missing model named "".
    if (trim_unicode_space(request.model).empty())
        return fail(ChatError{ChatErrorKind::no_model, {}});

    // Takes just the headers; the target's address and direct flag are still read further down.
    auto headers = std::move(target->headers);
    headers.emplace_back("content-type", "application/json");
    headers.emplace_back("accept", "text/event-stream");
    auto exchange = transport_.start(HttpRequest{"POST", chat_url(base_), std::move(headers),
                                                 build_chat_body(request), target->direct});

    HeadWait head = exchange->wait_head(steady_clock::now() + limits_.head, &cancel);
    if (std::holds_alternative<HttpCancelled>(head)) return CallOutcome{};
    if (std::holds_alternative<HttpDeadline>(head))
        return fail(ChatError{ChatErrorKind::slow_start, seconds(limits_.head)});
    if (auto* failure = std::get_if<HttpFailure>(&head)) {
        // Handled here because transport_error would call it a timeout, while a missing head has a
        // kind and message of its own.
        if (failure->timeout)
            return fail(ChatError{ChatErrorKind::slow_start, seconds(limits_.head)});
        return fail(transport_error(*failure, target->address, limits_.head));
    }

    const std::uint16_t status = std::get<HttpHead>(head).status;
    // Anything but 200 is an error, other 2xx codes included, and its body is read for the
    // server's explanation.
    if (status != 200) {
        const std::string body = read_error_body(*exchange, limits_.silence);
        // Told apart before the status: llama.cpp refuses with a 500.
        if (request.image && status >= 400 && refuses_images(body))
            return fail(ChatError{ChatErrorKind::no_vision,
                                  first_scalars(to_valid_utf8(request.model), 200)});
        return fail(classify_chat_http_error(status, body, request.model,
                                             target->address.port == ollama_port));
    }
    // The model's name decides whether the filter starts out expecting thinking text that has no
    // opening mark. The temporary lives until run() has returned, and so do the locals it refers
    // to.
    return Stream(*exchange, limits_, cancel, sink, may_think_unopened(request.model)).run();
}

Result<ChatClient::Reply, ChatError> ChatClient::fetch_models(std::string_view api_key,
                                                              const CancelSignal* cancel) {
    auto target = target_for(base_, api_key);
    if (!target) return fail(target.error());

    // One deadline for the head and the whole body together, unlike the streamed call, where it is
    // renewed for each chunk.
    const Deadline deadline = steady_clock::now() + limits_.models;
    auto exchange = transport_.start(
        HttpRequest{"GET", chat_models_url(base_), std::move(target->headers), {}, target->direct});
    // Turns each unsuccessful wait into an error: a transport failure first, then the deadline,
    // then what is left. A fired cancel falls under the last and comes back as a network error,
    // not as the success stream_generate gives.
    const auto failed = [&](const HttpFailure* failure, bool timeout) {
        if (failure) return fail(transport_error(*failure, target->address, limits_.models));
        if (timeout) return fail(timeout_after(limits_.models));
        return fail(ChatError{ChatErrorKind::network, {}});
    };

    HeadWait head = exchange->wait_head(deadline, cancel);
    if (std::holds_alternative<HttpDeadline>(head)) return failed(nullptr, true);
    if (auto* failure = std::get_if<HttpFailure>(&head)) return failed(failure, false);
    if (!std::holds_alternative<HttpHead>(head)) return failed(nullptr, false);
    // The status is kept unjudged and the body is read for any status, because list_models and
    // speaks_protocol treat refusals differently.
    Reply reply{std::get<HttpHead>(head).status, {}};

    for (;;) {
        ChunkWait wait = exchange->next_chunk(deadline, cancel);
        if (auto* chunk = std::get_if<HttpChunk>(&wait)) {
            reply.body += chunk->bytes;
            // Exactly 16777216 bytes still pass; one more ends the call.
            if (reply.body.size() > max_list_body)
                return fail(ChatError{ChatErrorKind::not_protocol, {}});
            continue;
        }
        if (std::holds_alternative<HttpEnd>(wait)) break;
        if (std::holds_alternative<HttpDeadline>(wait)) return failed(nullptr, true);
        if (auto* failure = std::get_if<HttpFailure>(&wait)) return failed(failure, false);
        return failed(nullptr, false);
    }
    return reply;
}

Result<std::vector<std::string>, ChatError> ChatClient::list_models(std::string_view api_key,
                                                                    const CancelSignal* cancel) {
    auto reply = fetch_models(api_key, cancel);
    if (!reply) return fail(reply.error());
    if (reply->status != 200) {
        // Even with false for Ollama, a 404 whose text mentions pulling a model is classed as
        // model_not_pulled, which is why both kinds are replaced below.
        ChatError error =
            classify_chat_http_error(reply->status, to_valid_utf8(reply->body), {}, false);
        // No model was asked for: a 404 here is the address.
        if (error.kind == ChatErrorKind::model_missing ||
            error.kind == ChatErrorKind::model_not_pulled)
            error = {ChatErrorKind::not_protocol, {}};
        return fail(std::move(error));
    }
    bool usable = false;
    // With exceptions off, broken JSON parses to a discarded value. That is no object, so usable
    // stays false and the result is not_protocol; an empty list is a success with no ids.
    auto ids =
        model_ids(nlohmann::json::parse(reply->body, nullptr, /*allow_exceptions=*/false), usable);
    if (!usable) return fail(ChatError{ChatErrorKind::not_protocol, {}});
    return ids;
}

bool ChatClient::speaks_protocol() {
    auto reply = fetch_models({}, nullptr);
    if (!reply) return false;
    const auto doc = nlohmann::json::parse(reply->body, nullptr, /*allow_exceptions=*/false);
    if (reply->status == 200) {
        bool usable = false;
        // The ids are not needed here, only the verdict on the shape, so a server with no models
        // is recognised too.
        model_ids(doc, usable);
        return usable;
    }
    // Other statuses say nothing about the protocol: a 404 or a 500 can come from any web server.
    if (reply->status != 401 && reply->status != 403) return false;
    // llama.cpp's --api-key refusal and OpenAI's own: {"error":{"message":…}}.
    const auto error = doc.is_object() ? doc.find("error") : doc.end();
    if (!doc.is_object() || error == doc.end()) return false;
    // {"error":"denied"} counts and so does an error object with a message of any type, but
    // {"error":{"code":401}} does not.
    return error->is_string() || (error->is_object() && error->contains("message"));
}

}  // namespace pelkora
