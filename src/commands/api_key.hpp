#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gemini/client.hpp"
#include "platform/credentials.hpp"
#include "provider/provider.hpp"
#include "settings/settings.hpp"
#include "util/result.hpp"

namespace pelkora {

bool has_api_key(CredentialStore& store);
// Eight U+2022 and the key's last four scalar values; none without a key.
std::optional<std::string> key_hint(CredentialStore& store);
// The error is the system's text with trailing white space removed.
Result<void> delete_api_key(CredentialStore& store);
// Trims, checks the form, probes with `model`, stores. The error is the one
// text the user reads.
Result<void> set_api_key(std::string_view key, const std::string& model, GeminiClient& client,
                         CredentialStore& store);
Result<void> set_api_key(std::string_view key, const std::string& model, Provider& provider,
                         CredentialStore& store);
// Another server's key, under its address: checked with the server first
// (on server.model where only a run can tell), and kept unless refused; the
// value says what the check could tell. An empty key removes the stored one
// (the server is then asked without): no value.
Result<std::optional<KeyCheck>> set_server_key(std::string_view key, const ProviderChoice& server,
                                               Provider& provider, CredentialStore& store);

}  // namespace pelkora
