/*
 * Passes runs, model lists and key checks on to the Gemini client and turns its failures into the
 * errors a user is shown. Failures go through provider_error, except a refused picture, which
 * becomes the same no-vision error the chat side has. The key_accepted flag set by provider_error
 * is what lets check_key tell a spent allowance from a refused key.
 */
#include "provider/gemini_provider.hpp"

#include <variant>

#include "openai/errors.hpp"
#include "util/text.hpp"

namespace pelkora {

ProviderError provider_error(const GeminiError& error) {
    // Both kinds mean the key was recognised before the request was turned down, so they set
    // key_accepted.
    const bool allowance =
        error.kind == ErrorKind::quota_daily || error.kind == ErrorKind::rate_limited;
    return {to_run_error(error), allowance};
}

Result<CallOutcome, ProviderError> GeminiProvider::stream_generate(std::string_view key,
                                                                   const GenerateRequest& request,
                                                                   const CancelSignal& cancel,
                                                                   const StreamSink& sink) {
    auto outcome = client_->stream_generate(key, request, cancel, sink);
    // The refusal has no error kind of its own, so its wording is matched, in lower case and only
    // when the request carried a picture.
    if (!outcome) {
        // Google's refusal of a picture for a model without vision (a tuned
        // or a small model): "Image input modality is not enabled for
        // models/…", a 400 INVALID_ARGUMENT.
        if (request.image && outcome.error().kind == ErrorKind::other &&
            unicode_lower(outcome.error().detail).find("input modality is not enabled") !=
                std::string::npos)
            return fail(ProviderError{to_run_error(ChatError{
                ChatErrorKind::no_vision, first_scalars(to_valid_utf8(request.model), 200)})});
        return fail(provider_error(outcome.error()));
    }
    return std::move(*outcome);
}

Result<std::vector<std::string>, ProviderError> GeminiProvider::list_models(std::string_view key) {
    auto models = client_->list_models(key);
    if (!models) return fail(provider_error(models.error()));
    return std::move(*models);
}

// One tiny real request: Google either accepts the key or says why not.
Result<KeyCheck, ProviderError> GeminiProvider::check_key(std::string_view key,
                                                          const std::string& model) {
    GenerateRequest request;
    request.model = model;
    request.system_instruction = "Reply with OK.";
    request.user_text = "Ping";
    request.json_output = false;
    request.use_search = false;
    request.minimal_thinking = true;

    const CancelSignal never_fired;
    bool got_text = false;
    // The sink writes to a local by reference, which holds because it is called only while
    // stream_generate below is running.
    const StreamSink sink = [&got_text](const StreamEvent& event) {
        if (std::holds_alternative<event::Text>(event)) got_text = true;
    };

    auto outcome = client_->stream_generate(key, request, never_fired, sink);
    // A cancelled call also ends with success, but this signal never fires, so success without
    // text really is an empty answer and proves nothing about the key.
    if (outcome.ok()) {
        if (got_text) return KeyCheck::works;
        return fail(provider_error(GeminiError{ErrorKind::other, "tuščias atsakymas"}));
    }
    ProviderError error = provider_error(outcome.error());
    // Accepted by Google; only the allowance is used up for now.
    if (error.key_accepted) return KeyCheck::works;
    return fail(std::move(error));
}

RunError GeminiProvider::empty_answer() const {
    return to_run_error(GeminiError{ErrorKind::empty, {}});
}

}  // namespace pelkora
