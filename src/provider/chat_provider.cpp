#include "provider/chat_provider.hpp"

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

Result<void, ProviderError> ChatProvider::check_key(std::string_view key, const std::string&) {
    auto models = client_.list_models(key);
    if (models) return {};
    ProviderError error = provider_error(models.error());
    if (error.key_accepted) return {};
    return fail(std::move(error));
}

RunError ChatProvider::empty_answer() const {
    return to_run_error(ChatError{ChatErrorKind::empty, {}});
}

}  // namespace pelkora
