#pragma once
// The key and model-list commands of the terminal front end. The key comes
// only from standard input, never from an argument or the environment.

#include <string_view>

#include "gemini/client.hpp"
#include "platform/credentials.hpp"
#include "settings/settings.hpp"

namespace pelkora::cli {

// Checks and stores the key as the settings' key page does.
int set_key_command(std::string_view input, const Settings& settings, GeminiClient& client,
                    CredentialStore& store);
int forget_key_command(CredentialStore& store);
// One model identifier per line on standard output.
int list_models_command(GeminiClient& client, CredentialStore& store);

}  // namespace pelkora::cli
