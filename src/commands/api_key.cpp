/*
 * Keeps provider keys in a CredentialStore: tells whether one is there, builds a hint, stores and
 * removes. Storing follows one path: trim, check the form locally, have the provider check the
 * key, and write last, so a failure before the write leaves the stored key as it was. Failures
 * come back as text meant for the user. A key read back from the store is wiped before the
 * function returns.
 */
#include "commands/api_key.hpp"

#include <variant>

#include "gemini/errors.hpp"
#include "provider/gemini_provider.hpp"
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
    // The returned string is complete before wipe_key's destructor clears the key. Counting
    // scalars rather than bytes keeps a multi-byte character whole.
    return std::string(kHintBullets) + last_scalars(*key, 4);
}

Result<void> delete_api_key(CredentialStore& store) {
    auto removed = store.remove_api_key();
    if (!removed) return fail(trimmed_system_text(removed.error()));
    return {};
}

// Adapts the client to the Provider overload below. The shared_ptr is built with an empty owner,
// so destroying the provider does not delete the client.
Result<void> set_api_key(std::string_view key, const std::string& model, GeminiClient& client,
                         CredentialStore& store) {
    // The client outlives the call; the provider only borrows it.
    GeminiProvider provider(std::shared_ptr<GeminiClient>(std::shared_ptr<void>(), &client));
    return set_api_key(key, model, provider, store);
}

Result<void> set_api_key(std::string_view key, const std::string& model, Provider& provider,
                         CredentialStore& store) {
    const std::string_view trimmed = trim_unicode_space(key);
    // The length counts bytes after trimming: 19 fail here without asking the provider, 20 with no
    // inner white space go on to its check.
    if (trimmed.size() < kMinKeyBytes || contains_unicode_space(trimmed))
        return fail(form_message());

    auto probed = provider.check_key(trimmed, model);
    if (!probed) return fail(probed.error().shown.message);

    auto written = store.write_api_key(trimmed);
    if (!written) return fail(trimmed_system_text(written.error()));
    return {};
}

Result<std::optional<KeyCheck>> set_server_key(std::string_view key, const ProviderChoice& server,
                                               Provider& provider, CredentialStore& store) {
    const std::string_view trimmed = trim_unicode_space(key);
    if (trimmed.empty()) {
        // No key: the server is asked without one from now on.
        auto removed = store.remove_server_key(server.base_url);
        // Nothing stored is no failure here; a key that stays and would
        // still be sent is.
        if (removed) return std::optional<KeyCheck>();
        // Reading back separates the two cases without interpreting the removal's error. The copy
        // read is wiped before that error is returned.
        auto still = store.read_server_key(server.base_url);
        if (!still) return std::optional<KeyCheck>();
        wipe(*still);
        return fail(trimmed_system_text(removed.error()));
    }
    // No minimum length applies here: a one-character key reaches the provider, while "ab cd"
    // stops.
    if (contains_unicode_space(trimmed))
        return fail(std::string("Tai nepanašu į raktą: jame yra tarpų."));
    auto probed = provider.check_key(trimmed, server.model);
    if (!probed) return fail(probed.error().shown.message);
    auto written = store.write_server_key(server.base_url, trimmed);
    if (!written) return fail(trimmed_system_text(written.error()));
    return std::optional<KeyCheck>(*probed);
}

}  // namespace pelkora
