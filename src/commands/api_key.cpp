#include "commands/api_key.hpp"

#include <variant>

#include "gemini/errors.hpp"
#include "gemini/request.hpp"
#include "util/cancel_signal.hpp"
#include "util/text.hpp"
#include "util/wipe.hpp"

namespace pelkora {

namespace {

constexpr std::size_t kMinKeyBytes = 20;
constexpr std::string_view kHintBullets = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

std::string form_message() {
    return "Tai nepanašu į raktą. Nukopijuok visą raktą iš " + std::string(KEY_PAGE_ADDRESS) + ".";
}

std::string trimmed_system_text(const Error& error) {
    return std::string(trim_trailing_unicode_space(error.message));
}

// One tiny real request: Google either accepts the key or says why not.
Result<void, GeminiError> probe_key(std::string_view key, const std::string& model,
                                    GeminiClient& client) {
    GenerateRequest request;
    request.model = model;
    request.system_instruction = "Reply with OK.";
    request.user_text = "Ping";
    request.json_output = false;
    request.use_search = false;
    request.minimal_thinking = true;

    const CancelSignal never_fired;
    bool got_text = false;
    const StreamSink sink = [&got_text](const StreamEvent& event) {
        if (std::holds_alternative<event::Text>(event)) got_text = true;
    };

    auto outcome = client.stream_generate(key, request, never_fired, sink);
    if (outcome.ok()) {
        if (got_text) return {};
        return fail(GeminiError{ErrorKind::other, "tuščias atsakymas"});
    }
    const GeminiError& error = outcome.error();
    // Accepted by Google; only the allowance is used up for now.
    if (error.kind == ErrorKind::quota_daily || error.kind == ErrorKind::rate_limited) return {};
    return fail(error);
}

}  // namespace

bool has_api_key(CredentialStore& store) {
    auto key = store.read_api_key();
    if (!key) return false;
    wipe(*key);
    return true;
}

std::optional<std::string> key_hint(CredentialStore& store) {
    auto key = store.read_api_key();
    if (!key) return std::nullopt;
    const WipeOnExit wipe_key(*key);
    return std::string(kHintBullets) + last_scalars(*key, 4);
}

Result<void> delete_api_key(CredentialStore& store) {
    auto removed = store.remove_api_key();
    if (!removed) return fail(trimmed_system_text(removed.error()));
    return {};
}

Result<void> set_api_key(std::string_view key, const std::string& model, GeminiClient& client,
                         CredentialStore& store) {
    const std::string_view trimmed = trim_unicode_space(key);
    if (trimmed.size() < kMinKeyBytes || contains_unicode_space(trimmed)) return fail(form_message());

    auto probed = probe_key(trimmed, model, client);
    if (!probed) return fail(error_message(probed.error()));

    auto written = store.write_api_key(trimmed);
    if (!written) return fail(trimmed_system_text(written.error()));
    return {};
}

}  // namespace pelkora
