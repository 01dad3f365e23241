#include "provider/chat_provider.hpp"

#include "util/text.hpp"

namespace pelkora {

ProviderError provider_error(const ChatError& error) {
    return {to_run_error(error), error.kind == ChatErrorKind::rate_limited};
}

Result<CallOutcome, ProviderError> ChatProvider::stream_generate(std::string_view key,
                                                                 const GenerateRequest& request,
                                                                 const CancelSignal& cancel,
                                                                 const StreamSink& sink) {
    auto outcome = client_.stream_generate(key, request, cancel, sink);
    if (!outcome) return fail(provider_error(outcome.error()));
    // Web search is Gemini's: the answer came without it, and the note says
    // why in this server's terms.
    if (request.use_search) outcome->fallbacks.push_back(Fallback::SearchUnavailable);
    return std::move(*outcome);
}

Result<std::vector<std::string>, ProviderError> ChatProvider::list_models(std::string_view key) {
    auto models = client_.list_models(key);
    if (!models) return fail(provider_error(models.error()));
    return std::move(*models);
}

namespace {

// The smallest real request: one token of `model`, asked as a run asks.
Result<CallOutcome, ChatError> one_token(ChatClient& client, std::string_view key,
                                         const std::string& model) {
    GenerateRequest request;
    request.model = model;
    request.system_instruction = "Reply with OK.";
    request.user_text = "Ping";
    request.max_output_tokens = 1;
    const CancelSignal never_fired;
    return client.stream_generate(key, request, never_fired, [](const StreamEvent&) {});
}

}  // namespace

// Keys are often checked only where they are needed: OpenAI's list asks for
// one, while OpenRouter's and llama-server's answer anyone. So the list
// decides only where it refuses to answer without a key.
Result<KeyCheck, ProviderError> ChatProvider::check_key(std::string_view key,
                                                        const std::string& model) {
    auto keyed = client_.list_models(key);
    if (!keyed) {
        ProviderError error = provider_error(keyed.error());
        if (error.key_accepted) return KeyCheck::works;
        return fail(std::move(error));
    }
    auto open = client_.list_models("");
    if (!open && open.error().kind == ChatErrorKind::bad_key) return KeyCheck::works;
    if (trim_unicode_space(model).empty()) return KeyCheck::unchecked;

    // Asked without the key first: a server that checks keys refuses that
    // before the model runs, and one that answers needs no key at all.
    if (one_token(client_, "", model)) return KeyCheck::not_needed;
    auto asked = one_token(client_, key, model);
    if (asked) return KeyCheck::works;
    ProviderError error = provider_error(asked.error());
    if (error.key_accepted) return KeyCheck::works;
    return fail(std::move(error));
}

RunError ChatProvider::empty_answer() const {
    return to_run_error(ChatError{ChatErrorKind::empty, {}});
}

}  // namespace pelkora
