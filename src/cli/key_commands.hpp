#pragma once
// The key and model-list commands of the terminal front end. The key comes
// only from standard input, never from an argument or the environment.

#include <string_view>

#include "platform/credentials.hpp"
#include "provider/provider.hpp"
#include "settings/settings.hpp"

namespace pelkora::cli {

// Each for the provider the settings choose: Gemini's key, or the key of
// the other server's address.
// Checks and stores the key as the settings' key page does.
int set_key_command(std::string_view input, const Settings& settings, Provider& provider,
                    CredentialStore& store);
int forget_key_command(const Settings& settings, CredentialStore& store);
// One model identifier per line on standard output.
int list_models_command(const Settings& settings, Provider& provider, CredentialStore& store);

}  // namespace pelkora::cli
