#pragma once

#include <memory>
#include <string>

#include "gemini/client.hpp"
#include "openai/client.hpp"
#include "provider/provider.hpp"
#include "settings/settings.hpp"
#include "values/mode_ref.hpp"

namespace pelkora {

// The provider the settings choose. Another server speaks through the Gemini
// client's transport, with its own limits (by default a head limit long
// enough for a local model to load); the Gemini client itself is shared,
// not copied.
std::unique_ptr<Provider> choose_provider(const ProviderChoice& choice,
                                          const std::shared_ptr<GeminiClient>& gemini,
                                          CallLimits chat_limits = chat_call_limits());

// The settings a run of `mode` goes by: the mode's own server, when it names
// one, in place of the settings' provider. Key, model, search and thinking
// then follow that server as they follow the settings' own.
Settings settings_for_mode(Settings settings, const ModeRef& mode);

// The server as the result window names it: "Gemini", or the other server's
// address and model.
std::string server_label(const Settings& settings);

// The model a run asks for: Gemini's setting, or the other server's.
const std::string& run_model(const Settings& settings);

// Gemini's thinking setting and web search go to Gemini only.
bool is_gemini(const Settings& settings);

}  // namespace pelkora
